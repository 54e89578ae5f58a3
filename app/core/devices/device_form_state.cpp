/*
 * Builds the form's starting profile from the store's CrossPoint defaults, with the name emptied.
 */
#include "app/core/devices/device_form_state.h"

#include "store/device_store.h"

namespace qb::app {

DeviceProfile DeviceFormState::newFormProfile() {
    DeviceProfile profile = store::defaultDeviceProfile(DeviceKind::crosspoint);
    profile.name.clear();
    return profile;
}

}  // namespace qb::app

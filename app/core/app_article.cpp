/*
 * Installs a loaded article as the current one and works out which device is selected. Replacing
 * the article also clears what belonged to the previous one, such as its picture counts, rendered
 * book and send results, before a new images job may start. The device list comes from the store,
 * and the selection is kept only while its id is still in that list.
 */
#include <exception>

#include "app/core/app.h"
#include "app/core/article/date_box.h"
#include "app/core/article/image_job.h"
#include "app/core/article/render_output.h"
#include "app/core/clock.h"
#include "app/core/devices/device_actions.h"
#include "store/device_store.h"

namespace qb::app {

void App::setArticle(Article&& newArticle, std::vector<PreviewBlock>&& blocks) {
    setArticle(std::move(newArticle), std::move(blocks), {});
}

void App::setArticle(Article&& newArticle, std::vector<PreviewBlock>&& blocks,
                     std::map<std::string, std::string>&& knownImages) {
    // An article the user loads is what the preview shows, even while a pack is open.
    packWizard.showPack = false;
    // The tag and date texts are filled while newArticle still holds its data; it is moved from
    // just below.
    tagsText.clear();
    for (std::size_t i = 0; i < newArticle.tags.size(); ++i) {
        if (i > 0) tagsText += ", ";
        tagsText += newArticle.tags[i];
    }
    dateText = dateBoxText(newArticle.publishedAt);
    article = std::move(newArticle);
    previewBlocks = std::move(blocks);
    loadedAt = clockText().substr(0, 5);
    ++articleRevision;
    previewStart.newArticle();
    images = std::move(knownImages);
    // Looks at the installed members, as both parameters have been moved from by now.
    imagesReady = hasEveryImage(*article, images);
    imageTally.reset();
    imagesNotFetched.clear();
    imagesArrived = 0;
    imagesFetchJob = 0;
    articleBook.file.reset();
    lastVoduZiror.reset();
    exportStatus.clear();
    sendStatus.clear();
    // Stored pictures are counted too: the book may not hold them all.
    if (!article->images.empty() && settings.includeImages) jobImages(*this);
}

std::optional<DeviceProfile> App::currentDevice() const {
    const DeviceProfile* d = findDevice(devices, selectedDeviceId);
    if (!d) return std::nullopt;
    // The selected method goes into a copy, so the profile in devices keeps its own.
    DeviceProfile copy = *d;
    copy.method = static_cast<TransportMethod>(selectedMethod);
    return copy;
}

BuildOptions App::buildOptions() const { return buildOptionsFor(settings); }

void App::loadDevices() {
    try {
        devices = store::listDevices();
    } catch (const std::exception& e) {
        devices.clear();
        log(std::string("Cannot read devices: ") + e.what());
    }
    if (findDevice(devices, selectedDeviceId)) return;
    selectedDeviceId.clear();
    if (devices.empty()) return;
    // The first device is the fallback when no id equals the default one; the list is not empty
    // here, so front() is valid.
    const DeviceProfile* chosen = &devices.front();
    for (const DeviceProfile& d : devices) {
        if (d.id == settings.defaultDeviceId) {
            chosen = &d;
            break;
        }
    }
    makeDeviceCurrent(*this, *chosen);
}

}  // namespace qb::app

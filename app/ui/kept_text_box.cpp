#include "app/ui/kept_text_box.h"

#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/article/pasted_lines.h"
#include "app/ui/stand_in_chars.h"
#include "app/ui/widgets.h"
#include "core/text_characters.h"
#include "core/utf8_codec.h"

namespace qb::app {

namespace {

bool isHighSurrogate(unsigned c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(unsigned c) { return c >= 0xDC00 && c <= 0xDFFF; }

// One call of a text box: the text it edits (stand-ins in place), their table, the high half of
// a typed character waiting for its low half, the box's shape and the addresses a paste held,
// and the clipboard functions around the call.
struct TextBoxCall {
    std::string* edit = nullptr;
    StandInTable* table = nullptr;
    unsigned high = 0;
    const TextBoxShape* shape = nullptr;
    std::size_t addresses = 0;
    const char* (*getClipboard)(void*) = nullptr;
    void (*setClipboard)(void*, const char*) = nullptr;
    void* clipboardData = nullptr;
    std::string pasted;
    bool tookPaste = false;  // the box was handed a paste in this call
};

int textBoxCallback(ImGuiInputTextCallbackData* data) {
    auto* call = static_cast<TextBoxCall*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        data->UserData = call->edit;
        return inputTextResize(data);
    }
    if (data->EventFlag != ImGuiInputTextFlags_CallbackCharFilter) return 0;
    const unsigned c = data->EventChar;
    const unsigned high = std::exchange(call->high, 0);
    if (isHighSurrogate(c)) {
        call->high = c;
        return 1;
    }
    if (!isLowSurrogate(c)) return 0;
    if (high == 0) return 1;
    const std::optional<char32_t> shown = call->table->standIn(0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
    if (!shown) return 1;
    data->EventChar = static_cast<ImWchar>(*shown);
    return 0;
}

// What a one-line box takes of a paste: its lines on one line, or in an address box its first
// address.
std::string pastedOnOneLineBox(TextBoxCall& call, std::string_view text) {
    if (!call.shape->pastedAddresses) return pastedOnOneLine(text);
    PastedAddresses addresses = pastedAddresses(text);
    call.addresses = addresses.count;
    return std::move(addresses.first);
}

const char* pasteThroughTable(void* user) {
    auto* call = static_cast<TextBoxCall*>(user);
    const char* clipboard = call->getClipboard ? call->getClipboard(call->clipboardData) : nullptr;
    if (!clipboard) return nullptr;
    std::string oneLine;
    std::string_view text = clipboard;
    if (!call->shape->multiline) text = oneLine = pastedOnOneLineBox(*call, text);
    std::optional<std::string> edit = call->table->toEdit(text);
    call->pasted = edit ? std::move(*edit) : std::string(text);
    call->tookPaste = true;
    return call->pasted.c_str();
}

void copyThroughTable(void* user, const char* text) {
    auto* call = static_cast<TextBoxCall*>(user);
    if (call->setClipboard) call->setClipboard(call->clipboardData, call->table->fromEdit(text).c_str());
}

// ImGui's clipboard seen through the table while the box runs; the functions in place before
// come back at the end.
class ClipboardThroughTable {
public:
    explicit ClipboardThroughTable(TextBoxCall& call) : io_(ImGui::GetIO()), call_(call) {
        call.getClipboard = io_.GetClipboardTextFn;
        call.setClipboard = io_.SetClipboardTextFn;
        call.clipboardData = io_.ClipboardUserData;
        io_.GetClipboardTextFn = pasteThroughTable;
        io_.SetClipboardTextFn = copyThroughTable;
        io_.ClipboardUserData = &call;
    }
    ~ClipboardThroughTable() {
        io_.GetClipboardTextFn = call_.getClipboard;
        io_.SetClipboardTextFn = call_.setClipboard;
        io_.ClipboardUserData = call_.clipboardData;
    }
    ClipboardThroughTable(const ClipboardThroughTable&) = delete;
    ClipboardThroughTable& operator=(const ClipboardThroughTable&) = delete;

private:
    ImGuiIO& io_;
    TextBoxCall& call_;
};

// The table of the box that owns ImGui's edit state is kept in its window's storage.
ImGuiID standInCountKey(ImGuiID box) { return ImHashStr("stand-ins", 0, box); }
ImGuiID standInKey(ImGuiID countKey, std::size_t index) { return ImHashData(&index, sizeof index, countKey); }

StandInTable loadStandIns(const ImGuiStorage& storage, ImGuiID box) {
    const ImGuiID countKey = standInCountKey(box);
    std::vector<char32_t> entries(static_cast<std::size_t>(std::max(0, storage.GetInt(countKey, 0))));
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = static_cast<char32_t>(storage.GetInt(standInKey(countKey, i)));
    return StandInTable(std::move(entries));
}

void saveStandIns(ImGuiStorage& storage, ImGuiID box, const StandInTable& table) {
    const ImGuiID countKey = standInCountKey(box);
    const std::vector<char32_t>& entries = table.entries();
    storage.SetInt(countKey, static_cast<int>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i)
        storage.SetInt(standInKey(countKey, i), static_cast<int>(entries[i]));
}

// What a box's text was when ImGui last ran the box with its edit state: its length and hash.
ImGuiID seenLengthKey(ImGuiID box) { return ImHashStr("seen length", 0, box); }
ImGuiID seenHashKey(ImGuiID box) { return ImHashStr("seen hash", 0, box); }

bool changedSinceSeen(const ImGuiStorage& storage, ImGuiID box, const std::string& text) {
    return storage.GetInt(seenLengthKey(box), -1) != static_cast<int>(text.size()) ||
           static_cast<ImGuiID>(storage.GetInt(seenHashKey(box))) != ImHashData(text.data(), text.size());
}

void noteSeen(ImGuiStorage& storage, ImGuiID box, const std::string& text) {
    storage.SetInt(seenLengthKey(box), static_cast<int>(text.size()));
    storage.SetInt(seenHashKey(box), static_cast<int>(ImHashData(text.data(), text.size())));
}

// What the last paste put into a box, and in which frame.
ImGuiID pastedCharactersKey(ImGuiID box) { return ImHashStr("pasted characters", 0, box); }
ImGuiID pastedFrameKey(ImGuiID box) { return ImHashStr("pasted frame", 0, box); }

// Where a paste in this call goes in: over the selection, else at the cursor; -1 when the box is
// not being edited.
int pastePlace(ImGuiID box) {
    const ImGuiInputTextState* state = ImGui::GetInputTextState(box);
    if (!state || ImGui::GetActiveID() != box) return -1;
    return state->HasSelection() ? std::min(state->Stb.select_start, state->Stb.select_end) : state->Stb.cursor;
}

// Notes the characters that a paste put in at from: ImGui's cursor stands right after them.
void notePasted(ImGuiStorage& storage, ImGuiID box, const StandInTable& table, int from) {
    const ImGuiInputTextState* state = ImGui::GetInputTextState(box);
    if (!state || from < 0 || from > state->Stb.cursor || state->Stb.cursor > state->CurLenW) return;
    const ImWchar* begin = state->TextW.Data + from;
    const ImWchar* end = state->TextW.Data + state->Stb.cursor;
    std::string edit(static_cast<std::size_t>(ImTextCountUtf8BytesFromStr(begin, end)) + 1, '\0');
    edit.resize(static_cast<std::size_t>(ImTextStrToUtf8(edit.data(), static_cast<int>(edit.size()), begin, end)));
    storage.SetInt(pastedCharactersKey(box), static_cast<int>(characterCount(table.fromEdit(edit))));
    storage.SetInt(pastedFrameKey(box), ImGui::GetFrameCount());
}

}  // namespace

bool keptTextBox(const char* label, std::string* text, ImGuiInputTextFlags flags, const TextBoxShape& shape) {
    // ImGui keeps one edit state, undo history included, for the box it edited last, and takes it
    // up again when that box is clicked again. The stand-ins in that history keep their meaning:
    // the table lives as long as the state is this box's (growing with what is typed or pasted),
    // and starts afresh only when ImGui starts the box afresh. Both start afresh when the text
    // changed from outside since the box last ran.
    const ImGuiID id = ImGui::GetID(label);
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    bool kept = ImGui::GetInputTextState(id) != nullptr;
    if (kept && changedSinceSeen(storage, id, *text)) {
        // The text was replaced from outside (another article, a reset): the edit and its undo
        // history belong to the text that was there. A box being edited lets go, so that it
        // writes nothing of the old text over the new one.
        if (ImGui::GetActiveID() == id) ImGui::ClearActiveID();
        GImGui->InputTextState.ID = 0;
        kept = false;
    }
    StandInTable table = kept ? loadStandIns(storage, id) : StandInTable{};
    std::optional<std::string> edit = table.toEdit(*text);
    if (!edit && kept && ImGui::GetActiveID() != id) {
        // The kept table is full with what other texts brought in: history and table start afresh.
        GImGui->InputTextState.ID = 0;
        table = StandInTable{};
        edit = table.toEdit(*text);
    }
    if (!edit) {
        edit = *text;
        flags |= ImGuiInputTextFlags_ReadOnly;
    }
    const std::string before = *edit;
    TextBoxCall call;
    call.edit = &*edit;
    call.table = &table;
    call.shape = &shape;
    bool result = false;
    const int pasteAt = pastePlace(id);
    {
        ClipboardThroughTable clipboard(call);
        char* buf = edit->data();
        const std::size_t size = edit->capacity() + 1;
        flags |= ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackCharFilter;
        if (shape.multiline)
            result = ImGui::InputTextMultiline(label, buf, size, shape.size, flags, textBoxCallback, &call);
        else if (shape.hint)
            result = ImGui::InputTextWithHint(label, shape.hint, buf, size, flags, textBoxCallback, &call);
        else
            result = ImGui::InputText(label, buf, size, flags, textBoxCallback, &call);
    }
    if (!(flags & ImGuiInputTextFlags_ReadOnly) && *edit != before) *text = table.fromEdit(*edit);
    if (shape.pastedAddresses) *shape.pastedAddresses = call.addresses;
    if (call.tookPaste) notePasted(storage, id, table, pasteAt);
    if (ImGui::GetInputTextState(id)) {
        saveStandIns(storage, id, table);
        noteSeen(storage, id, *text);
    }
    return result;
}

std::optional<std::size_t> pastedCharacters() {
    const ImGuiContext& g = *GImGui;
    if (g.ActiveId == 0 || !g.ActiveIdWindow) return std::nullopt;
    const ImGuiStorage& storage = g.ActiveIdWindow->StateStorage;
    if (storage.GetInt(pastedFrameKey(g.ActiveId), -1) != g.FrameCount) return std::nullopt;
    return static_cast<std::size_t>(std::max(0, storage.GetInt(pastedCharactersKey(g.ActiveId), 0)));
}

void queueTypedText(ImGuiIO& io, std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp = 0;
        std::size_t len = detail::utf8SequenceAt(utf8, pos, &cp);
        if (len == 0) {
            cp = 0xFFFD;
            len = 1;
        }
        pos += len;
        if (cp <= 0xFFFF) {
            io.AddInputCharacter(cp);
        } else {
            io.InputQueueCharacters.push_back(static_cast<ImWchar>(0xD800 + ((cp - 0x10000) >> 10)));
            io.InputQueueCharacters.push_back(static_cast<ImWchar>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
}

}  // namespace qb::app

#pragma once
// An ImGui context without a window: the built-in font, a 1440x900 display and the key map of
// SDL's scancodes, so that widgets and input can be checked frame by frame.
#include <imgui.h>

#include <functional>

namespace qbtest {

class HeadlessImGui {
public:
    HeadlessImGui() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1440, 900);
        io.DeltaTime = 1.0f / 60;
        const int scancodes[][2] = {{ImGuiKey_Tab, 43},       {ImGuiKey_Enter, 40}, {ImGuiKey_Escape, 41},
                                    {ImGuiKey_Backspace, 42}, {ImGuiKey_A, 4},      {ImGuiKey_C, 6},
                                    {ImGuiKey_V, 25},         {ImGuiKey_Z, 29},     {ImGuiKey_Y, 28},
                                    {ImGuiKey_Delete, 76}};
        for (const auto& [key, code] : scancodes) io.KeyMap[key] = code;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(context_); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    // One frame with draw called inside a window "test".
    void frame(const std::function<void()>& draw = {}) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("test");
        if (draw) draw();
        ImGui::End();
        ImGui::Render();
    }

    // A click at the point: the pointer arrives, goes down and comes up, a frame each.
    void click(ImVec2 at, const std::function<void()>& draw = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame(draw);
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
    }

private:
    ImGuiContext* context_ = nullptr;
};

}  // namespace qbtest

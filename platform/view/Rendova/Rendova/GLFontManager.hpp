#pragma once
// Fonts for text drawn in GL, from a small built-in stroke font.
//
// A font draws its text at the origin of the current modelview, baseline on y = 0, running along
// +x, through the compatibility pipeline (glBegin/glVertex), so the bound program and the current
// matrices apply to it. At size 2 a capital is one unit high and every character advances one
// unit. Kind 2 draws the strokes as GL lines (the current line width applies), kind 1 fills them
// as bands a little wider, so the two drawn one over the other give outlined text. Characters the
// font does not know advance without ink.
#include <Wumbel/VRenderContext.hpp>
#include <qtarn/Export.hpp>

#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace Wizt {

class QTARN_API GLFontManager {
public:
    // Every font of the manager is a render context's font.
    using Font = VRenderContext::Font;
    using FontPtr = Kelbo::StrongPtr<Font, VRenderContext::Font>;

    enum Kind { Filled = 1, Outline = 2 };

    // A font of family 1 (the stroke font), style 0, of a kind; empty for anything else.
    FontPtr createFont(int family, int style, int kind);

    // One drawing of a text, as the recording mode keeps it: the matrices are GL's at that moment.
    struct Rendering {
        std::string text;
        int kind = 0;
        int size = 0;
        std::array<double, 16> modelView{};
        std::array<double, 16> projection{};
        float lineWidth = 0;
        int program = 0; // the program bound while it drew
    };
    // While recording, every render of every font of the manager is logged (and drawn as usual).
    void setRecording(bool on);
    bool isRecording() const;
    // The log so far; it is emptied.
    std::vector<Rendering> takeRecordings();

    // For the fonts.
    void record(Rendering rendering);

private:
    mutable std::mutex mutex_;
    bool recording_ = false;
    std::vector<Rendering> recordings_;
};

class QTARN_API GLFontManagerCreator {
public:
    // The process's font manager; null when there is none (never here).
    static GLFontManager* getFontManager();
};

} // namespace Wizt

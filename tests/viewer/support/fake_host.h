// A recording stand-in for the host's view window, and a canvas that owns
// its BGRA pixels. The host never launches anything; its clock moves only
// when a test moves it.
#pragma once

#include "viewer/include/VelinDLL.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace qel::test {

struct RecordingHost {
    RecordingHost();
    RecordingHost(const RecordingHost &) = delete;
    RecordingHost &operator=(const RecordingHost &) = delete;

    const viewer_host *view() const { return &record; }

    // What the view answers.
    int client_w = 800, client_h = 600;
    int work_w = 1600, work_h = 1000;
    int modifiers = 0;
    bool captured = false;
    uint64_t now = 1000;
    std::deque<std::optional<std::string>> passwords; // answers to the prompt; none left: cancel

    // What the library did.
    int calls = 0;
    std::vector<std::u16string> titles;
    std::vector<std::tuple<unsigned, uintptr_t, intptr_t>> messages;
    int invalidations = 0;
    std::vector<std::pair<int, unsigned>> timers;
    int captures = 0, releases = 0;
    std::vector<viewer_cursor> cursors;
    std::vector<std::u16string> clipboard;
    std::vector<std::string> prompts;
    std::vector<std::string> uris;

    std::vector<intptr_t> pages_posted() const;

private:
    viewer_host record{};
};

class Canvas {
public:
    Canvas(int width, int height);

    viewer_canvas *get() { return &canvas_; }
    std::array<unsigned char, 4> pixel(int x, int y) const; // blue, green, red, alpha
    void fill(unsigned char value);
    void write_png(const std::string &path) const;

private:
    std::vector<unsigned char> pixels_;
    viewer_canvas canvas_{};
};

std::u16string utf16(const std::string &utf8);

} // namespace qel::test

/*
 * Implements the recording host and the canvas. The constructor fills the viewer_host callback
 * table with lambdas that find this object again through the user pointer, answer from its public
 * fields and append each call's arguments to its record vectors. Canvas owns a BGRA buffer with
 * four bytes per pixel and converts it to RGBA only when saving a PNG. utf16 turns UTF-8 text into
 * the char16_t form in which titles and clipboard text are recorded.
 */
#include "fake_host.h"

#include "tests/support/png_fixture.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qel::test {

namespace {

// Every callback except now_ms passes through here, so calls counts the host callbacks the library
// made.
RecordingHost &self(void *user)
{
    auto *host = static_cast<RecordingHost *>(user);
    host->calls++;
    return *host;
}

} // namespace

RecordingHost::RecordingHost()
{
    // The callbacks reach this object only through this pointer, which is why a RecordingHost
    // cannot be copied.
    record.user = this;
    record.set_parent_title = [](void *user, const uint16_t *title, int length) {
        self(user).titles.emplace_back(reinterpret_cast<const char16_t *>(title), length);
    };
    record.post_parent_message = [](void *user, unsigned message, uintptr_t wparam, intptr_t lparam) {
        self(user).messages.emplace_back(message, wparam, lparam);
    };
    record.client_size = [](void *user, int *width, int *height) {
        RecordingHost &host = self(user);
        *width = host.client_w;
        *height = host.client_h;
    };
    record.work_area = [](void *user, int *width, int *height) {
        RecordingHost &host = self(user);
        *width = host.work_w;
        *height = host.work_h;
    };
    record.invalidate = [](void *user) { self(user).invalidations++; };
    record.set_timer = [](void *user, int id, unsigned milliseconds) {
        self(user).timers.emplace_back(id, milliseconds);
        // Hands the requested id back as the timer's id.
        return id;
    };
    record.set_capture = [](void *user) {
        RecordingHost &host = self(user);
        host.captures++;
        host.captured = true;
    };
    record.release_capture = [](void *user) {
        RecordingHost &host = self(user);
        host.releases++;
        host.captured = false;
    };
    record.has_capture = [](void *user) { return self(user).captured ? 1 : 0; };
    record.set_cursor = [](void *user, viewer_cursor cursor) { self(user).cursors.push_back(cursor); };
    record.modifiers = [](void *user) { return self(user).modifiers; };
    record.set_clipboard_text = [](void *user, const uint16_t *text, int length) {
        self(user).clipboard.emplace_back(reinterpret_cast<const char16_t *>(text), length);
    };
    // Returns 0, the cancel answer, when the queue is empty or its next entry is empty. Otherwise
    // it copies the answer, cut to fit capacity with its terminator, and returns 1.
    record.ask_password = [](void *user, const char *prompt, char *password, int capacity) {
        RecordingHost &host = self(user);
        host.prompts.emplace_back(prompt);
        if (host.passwords.empty())
            return 0;
        std::optional<std::string> answer = host.passwords.front();
        host.passwords.pop_front();
        if (!answer)
            return 0;
        std::snprintf(password, capacity, "%s", answer->c_str());
        return 1;
    };
    record.open_uri = [](void *user, const char *uri) { self(user).uris.emplace_back(uri); };
    // Reads the field directly, so clock queries are not counted in calls.
    record.now_ms = [](void *user) { return static_cast<RecordingHost *>(user)->now; };
}

std::vector<intptr_t> RecordingHost::pages_posted() const
{
    std::vector<intptr_t> pages;
    // Only page messages with wparam 0 are kept, and each one's lparam is taken as the page.
    for (const auto &[message, wparam, lparam] : messages)
        if (message == WM_VIEWER_PAGE && wparam == 0)
            pages.push_back(lparam);
    return pages;
}

Canvas::Canvas(int width, int height) : pixels_(static_cast<size_t>(width) * height * 4)
{
    canvas_.pixels = pixels_.data();
    canvas_.width = width;
    canvas_.height = height;
    canvas_.stride = width * 4;
}

std::array<unsigned char, 4> Canvas::pixel(int x, int y) const
{
    // Rows lie width * 4 bytes apart, matching the stride set above. Pixel (400, 300) on an
    // 800-wide canvas starts at byte (300 * 800 + 400) * 4 = 961600.
    const unsigned char *p = pixels_.data() + (static_cast<size_t>(y) * canvas_.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void Canvas::fill(unsigned char value)
{
    std::memset(pixels_.data(), value, pixels_.size());
}

void Canvas::write_png(const std::string &path) const
{
    std::vector<unsigned char> rgba(pixels_.size());
    for (size_t i = 0; i < pixels_.size(); i += 4) {
        // Swaps bytes 0 and 2 of each pixel, turning BGRA into RGBA.
        rgba[i] = pixels_[i + 2];
        rgba[i + 1] = pixels_[i + 1];
        rgba[i + 2] = pixels_[i];
        rgba[i + 3] = pixels_[i + 3];
    }
    if (write_pixels_png(path.c_str(), canvas_.width, canvas_.height, 4, rgba.data(), 0) != 0)
        throw std::runtime_error("cannot write " + path);
}

std::u16string utf16(const std::string &utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        char32_t cp;
        // The lead byte gives the count of continuation bytes. For "é", the bytes C3 A9 give extra
        // 1 and cp = 0x03 << 6 | 0x29 = 0xE9.
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        for (int k = 1; k <= extra; k++)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        // Code points above U+FFFF become a surrogate pair. U+1F600 leaves 0xF600, which gives
        // 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else
            out += static_cast<char16_t>(cp);
    }
    return out;
}

} // namespace qel::test

// The seal signing tool's update check: the version an update description
// on a web server announces, compared with the program's own, asked for by
// the user (manual road) or once by itself after the key-event queue has
// been idle for 30 s (silent road).
#ifndef QEL_DESKTOP_UPDATE_CHECK_H
#define QEL_DESKTOP_UPDATE_CHECK_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qel::desktop {

// The program's version, compiled in from the project's version.
const char *ProgramVersion();

// 1 when a is newer, -1 when b is, 0 when they are equal: up to four
// dot-separated parts compared as decimal numbers, a missing or non-numeric
// part counting as 0; a missing text is older than any present one.
int CompareVersion(const char *a, const char *b);

// The JSON reply {"version", "url"}; both empty when the reply is not JSON
// or lacks them.
struct UpdateDescription {
    std::string version;
    std::string url; // the download page
};

class UpdateSource {
public:
    virtual ~UpdateSource() = default;
    // Nothing when no reply came.
    virtual std::optional<UpdateDescription> Query(const std::string &address) = 0;
};

// GET through the HTTP client library, which verifies the server's
// certificate; nothing downloaded is ever run, only its two texts are read.
class HttpUpdateSource : public UpdateSource {
public:
    std::optional<UpdateDescription> Query(const std::string &address) override;
};

// What the check says to the user and does on their answer.
class UpdatePrompts {
public:
    virtual ~UpdatePrompts() = default;
    // Whether to download the announced version.
    virtual bool AskDownload(const std::string &version) = 0;
    virtual void TellBusy() = 0;
    virtual void TellNewest() = 0;
    // Called with http and https addresses only.
    virtual void OpenPage(const std::string &address) = 0;
};

class UpdateCheck {
public:
    using Clock = std::function<uint64_t()>; // milliseconds
    static constexpr uint64_t kIdleMs = 30000;

    // address reads the update description's address from the
    // configuration: on every manual check, once for the silent one.
    UpdateCheck(std::string ownVersion, std::function<std::string()> address, UpdateSource &source,
                UpdatePrompts &prompts, Clock clock);

    // The about box's "检查新版本".
    void CheckNow();

    // A tick of the key-event timer that found the queue empty. Ticks that
    // handle key events must not call it.
    void OnIdleTick();

    bool Pending() const { return pending_; }

private:
    enum class Outcome { noReply, newer, notNewer };
    Outcome Check(const std::string &address, UpdateDescription &reply);
    void OfferDownload(const UpdateDescription &reply);

    std::string ownVersion_;
    std::function<std::string()> address_;
    UpdateSource &source_;
    UpdatePrompts &prompts_;
    Clock clock_;

    bool pending_ = true;
    std::optional<std::string> silentAddress_; // read on the first silent check
    bool checking_ = false;                    // a silent check is asking
    std::optional<uint64_t> idleSince_;
};

} // namespace qel::desktop

#endif

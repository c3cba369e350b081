/*
 * Compares a version fetched over HTTP with the program's own and offers the download page when
 * the fetched one is newer. CheckNow runs on request and answers every outcome with a message.
 * OnIdleTick runs silently after each idle interval, and only until one query gets a reply.
 */
#include "UpdateCheck.h"

#include "wire/Json.h"
#include "desktop/logic/text/WebAddress.h"
#include "clients/signtoolutils/qelSignToolUtils.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace qel::desktop {

const char *ProgramVersion()
{
    return QEL_PROGRAM_VERSION;
}

namespace {

// The part of text up to the next "." (all of it without one); the text
// moves past the dot. An exhausted text yields empty parts.
std::string NextPart(const char *&text)
{
    // For "2.10.3" calls yield "2", "10", "3", then empty parts with the text left at its end.
    const char *dot = std::strchr(text, '.');
    std::string part = dot ? std::string(text, dot) : std::string(text);
    text = dot ? dot + 1 : text + part.size();
    return part;
}

} // namespace

int CompareVersion(const char *a, const char *b)
{
    // A null version sorts before any text, and two nulls are equal.
    if (!a)
        return b ? -1 : 0;
    if (!b)
        return 1;
    for (int k = 0; k < 4; ++k) {
        const int left = std::atoi(NextPart(a).c_str());
        const int right = std::atoi(NextPart(b).c_str());
        if (left != right)
            return left > right ? 1 : -1;
    }
    return 0;
}

std::optional<UpdateDescription> HttpUpdateSource::Query(const std::string &address)
{
    // A null reply means no answer; a non-null one is freed with free.
    std::unique_ptr<char, decltype(&std::free)> reply(qelHttpGet(address.c_str(), nullptr, nullptr), &std::free);
    if (!reply)
        return std::nullopt;
    qel::wire::Json json(cJSON_Parse(reply.get()));
    return UpdateDescription{qel::wire::get_text(json.get(), "version"), qel::wire::get_text(json.get(), "url")};
}

UpdateCheck::UpdateCheck(std::string ownVersion, std::function<std::string()> address, UpdateSource &source,
                         UpdatePrompts &prompts, Clock clock)
    : ownVersion_(std::move(ownVersion)), address_(std::move(address)), source_(source), prompts_(prompts),
      clock_(std::move(clock))
{
}

UpdateCheck::Outcome UpdateCheck::Check(const std::string &address, UpdateDescription &reply)
{
    std::optional<UpdateDescription> answer = source_.Query(address);
    if (!answer)
        return Outcome::noReply;
    // Any reply, newer or not, ends the silent checks.
    pending_ = false;
    reply = std::move(*answer);
    // An empty version is never newer.
    return !reply.version.empty() && CompareVersion(reply.version.c_str(), ownVersion_.c_str()) > 0 ? Outcome::newer
                                                                                                    : Outcome::notNewer;
}

void UpdateCheck::OfferDownload(const UpdateDescription &reply)
{
    // The page opens only when the user agrees and the url passes IsWebAddress.
    if (prompts_.AskDownload(reply.version) && IsWebAddress(reply.url))
        prompts_.OpenPage(reply.url);
}

void UpdateCheck::CheckNow()
{
    UpdateDescription reply;
    switch (Check(address_(), reply)) {
    case Outcome::noReply:
        prompts_.TellBusy();
        break;
    case Outcome::newer:
        OfferDownload(reply);
        break;
    case Outcome::notNewer:
        prompts_.TellNewest();
        break;
    }
}

void UpdateCheck::OnIdleTick()
{
    // The first idle tick only starts the interval.
    if (!idleSince_) {
        idleSince_ = clock_();
        return;
    }
    if (clock_() - *idleSince_ <= kIdleMs)
        return;
    // The question box runs an event loop in which this timer keeps ticking.
    if (!checking_) {
        // The flag keeps ticks that arrive during the question box from starting a second check.
        checking_ = true;
        if (pending_) {
            // The address is asked for once and reused by later silent checks.
            if (!silentAddress_)
                silentAddress_ = address_();
            UpdateDescription reply;
            if (Check(*silentAddress_, reply) == Outcome::newer)
                OfferDownload(reply);
        }
        checking_ = false;
    }
    // The interval restarts after each check, so the next one waits a full kIdleMs.
    idleSince_ = clock_();
}

} // namespace qel::desktop

/*
 * Drives the seal tool from the window's timers and commands. Session events are taken one per
 * tick: a plugged key goes to unlocking, and a pulled key removes its seal. Unlocked seals go onto
 * the shelf, whose list the signer's findSeal reads at call time. The inModalWork_ flag, held by
 * ModalWork, keeps ticks, re-unlocks and PIN changes from nesting while a dialog's event loop
 * runs.
 */
#include "LocalSealClient.h"

#include "KeyCertificate.h"
#include "wire/Utf8Text.h"

namespace qel::desktop {

namespace {
constexpr char kKeyWarning[] = "电子印章验证异常";
constexpr char kSealWarning[] = "电子印章异常";
constexpr char kNoKeyCaption[] = "UKey电子印章";
constexpr char kNoKey[] = "未发现UKey电子印章：请插入UKey，插入后会提示输入它的密码。";
} // namespace

LocalSealClient::LocalSealClient(Parts parts)
    : session_(parts.session), keys_(parts.keys), window_(parts.window), updates_(parts.updates),
      now_(parts.now ? std::move(parts.now) : [] { return std::time(nullptr); }),
      shelf_(parts.imaging, std::move(parts.temp), parts.window, kSealWarning)
{
    // The lookup goes through the shelf at each call, so a seal removed when its key is pulled is
    // no longer found.
    signer_.findSeal = [this](std::string_view serial) -> const KeySealInfo * {
        const SealListItem *item = shelf_.List().FindBySerial(serial);
        return item ? &item->info : nullptr;
    };
}

void LocalSealClient::OnShowSeals()
{
    if (started_) {
        if (NoKeySeen())
            window_.Warn(kNoKeyCaption, kNoKey);
        else
            window_.ToggleSealPane();
        return;
    }
    // The flag is set before opening, so a failed Open is never retried; later calls take the
    // branch above, where NoKeySeen is false for a closed session and the pane is toggled.
    started_ = true;
    if (!session_.Open())
        window_.Warn(kKeyWarning, "电子印章库初始化失败，无法使用本机的UKey电子印章！");
    else if (NoKeySeen())
        window_.Warn(kNoKeyCaption, kNoKey);
}

bool LocalSealClient::NoKeySeen()
{
    // A key still queued in the session counts as seen, and a closed session never reports that no
    // key is there.
    return session_.IsOpen() && shelf_.List().Count() == 0 && locked_.Serials().empty() && !session_.Pending();
}

void LocalSealClient::Tick()
{
    // A tick during a dialog returns without taking anything, so the event stays queued for a
    // later tick.
    if (inModalWork_)
        return;
    ModalWork modal(inModalWork_);
    // At most one event is handled per tick, and the idle update check runs only on ticks with
    // nothing queued.
    if (std::optional<KeyEvent> event = session_.Take()) {
        if (event->inserted) {
            window_.ShowProgress(true);
            OnKeySealEvent(event->record);
            window_.ShowProgress(false);
        } else {
            const std::string serial = KeySerialOf(event->record);
            RemoveLocalSeal(serial);
            locked_.Remove(serial);
            OfferLocked();
        }
    } else if (updates_) {
        updates_->OnIdleTick();
    }
}

void LocalSealClient::UnlockAgain(const std::string &serial)
{
    const std::optional<CertInfo> record = locked_.Find(serial);
    if (inModalWork_ || !record)
        return;
    ModalWork modal(inModalWork_);
    OnKeySealEvent(*record);
}

void LocalSealClient::OfferLocked()
{
    window_.OfferLockedKeys(locked_.Serials());
}

void LocalSealClient::ChangePin(const std::string &serial)
{
    if (inModalWork_)
        return;
    ModalWork modal(inModalWork_);
    window_.AskPinChange(keys_, serial, "修改UKey电子印章的密码...");
}

void LocalSealClient::OnKeySealEvent(const CertInfo &record)
{
    const std::string serial = KeySerialOf(record);
    // now_ is the clock given in Parts, or time(nullptr) when none was given.
    switch (CheckKeyValidity(record, now_())) {
    case KeyValidity::invalid:
        window_.Warn(kKeyWarning, "发现一个无效UKey：" + serial);
        return;
    case KeyValidity::outside:
        window_.Warn(kKeyWarning, "发现新的UKey电子印章：" + serial + "\r\n但此电子印章证书已过期失效......");
        return;
    case KeyValidity::valid:
        break;
    }
    std::optional<UnlockedSeal> seal = UnlockOrHold(window_, keys_, locked_, serial, record, "发现新的UKey电子印章...");
    if (!seal)
        return;
    auto item = SealItemOf(*seal);
    // SealRecordOf replaces info as a whole, so the key's seal name must be written after it.
    item->info = SealRecordOf(record);
    item->record = record;
    wire::copy_to_field(item->info.sealName, seal->sealName);
    AddLocalSeal(std::move(item));
}

bool LocalSealClient::AddLocalSeal(std::shared_ptr<SealListItem> item)
{
    const SealShelf::Added added = shelf_.Add(std::move(item));
    if (added == SealShelf::Added::unusablePicture)
        window_.Warn(kSealWarning, "未知章模数据，读取失败！");
    return added == SealShelf::Added::added;
}

void LocalSealClient::Shutdown()
{
    // The session is closed first so no events queue while the lists are cleared; OfferLocked then
    // gives the window an empty list.
    session_.Close();
    shelf_.Clear();
    locked_.Clear();
    OfferLocked();
}

} // namespace qel::desktop

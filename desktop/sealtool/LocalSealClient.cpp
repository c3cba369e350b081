#include "LocalSealClient.h"

#include "KeyCertificate.h"
#include "Utf8Text.h"

#include <filesystem>

namespace desktop {

namespace {
constexpr char kKeyWarning[] = "电子印章验证异常";
constexpr char kSealWarning[] = "电子印章异常";

// Marks work that runs a dialog's event loop, in which the key timer keeps
// ticking: those ticks wait instead of stacking dialogs.
class ModalWork {
public:
    explicit ModalWork(bool &flag) : flag_(flag) { flag_ = true; }
    ~ModalWork() { flag_ = false; }

private:
    bool &flag_;
};
} // namespace

LocalSealClient::LocalSealClient(Parts parts)
    : session_(parts.session), keys_(parts.keys), imaging_(parts.imaging), temp_(std::move(parts.temp)),
      host_(parts.host), updates_(parts.updates),
      now_(parts.now ? std::move(parts.now) : [] { return std::time(nullptr); })
{
    signer_.findSeal = [this](std::string_view serial) -> const KeySealInfo * {
        const SealListItem *item = seals_.FindBySerial(serial);
        return item ? &item->info : nullptr;
    };
}

void LocalSealClient::OnShowSeals()
{
    if (started_) {
        host_.ToggleSealPane();
        return;
    }
    started_ = true;
    if (!session_.Open())
        host_.Warn(kKeyWarning, "电子印章库初始化失败，无法使用本机的UKey电子印章！");
}

void LocalSealClient::Tick()
{
    if (inModalWork_)
        return;
    ModalWork modal(inModalWork_);
    if (std::optional<KeyEvent> event = session_.Take()) {
        if (event->inserted) {
            host_.ShowProgress(true);
            OnKeySealEvent(event->record);
            host_.ShowProgress(false);
        } else {
            RemoveLocalSeal(KeySerialOf(event->record));
        }
    } else if (updates_) {
        updates_->OnIdleTick();
    }
}

void LocalSealClient::ChangePin(const std::string &serial)
{
    if (inModalWork_)
        return;
    ModalWork modal(inModalWork_);
    host_.AskPinChange(keys_, serial, "修改UKey电子印章的密码...");
}

void LocalSealClient::OnKeySealEvent(const CertInfo &record)
{
    const std::string serial = KeySerialOf(record);
    switch (CheckKeyValidity(record, now_())) {
    case KeyValidity::invalid:
        host_.Warn(kKeyWarning, "发现一个无效UKey：" + serial);
        return;
    case KeyValidity::outside:
        host_.Warn(kKeyWarning, "发现新的UKey电子印章：" + serial + "\r\n但此电子印章证书已过期失效......");
        return;
    case KeyValidity::valid:
        break;
    }
    std::optional<UnlockedSeal> seal = host_.AskUnlock(keys_, serial, "发现新的UKey电子印章...");
    if (!seal)
        return;
    auto item = std::make_shared<SealListItem>();
    item->displayName = seal->sealName;
    item->picture = std::move(seal->picture);
    item->info = SealRecordOf(record);
    CopyToField(item->info.sealName, seal->sealName);
    AddLocalSeal(std::move(item));
}

bool LocalSealClient::AddLocalSeal(std::shared_ptr<SealListItem> item)
{
    const std::string serial(FieldText(item->info.sn));
    if (seals_.FindBySerial(serial) || !temp_)
        return false;
    const std::filesystem::path path = temp_->SealPicturePath(serial);
    std::error_code error;
    std::filesystem::create_directory(path.parent_path(), error);
    std::optional<SealIcon> icon;
    if (imaging_.WriteTransparentPng(item->picture, path))
        icon = imaging_.MakeIcon(path, kIconSize, kIconSize);
    if (!icon) {
        std::filesystem::remove(path, error);
        host_.Warn(kSealWarning, "未知章模数据，读取失败！");
        return false;
    }
    item->iconSlot = seals_.IconSlotFor(serial);
    if (item->iconSlot < 0) {
        std::filesystem::remove(path, error);
        host_.Warn(kSealWarning, "电子印章已达" + std::to_string(SealList::kIconSlots) +
                                     "个，不能再添加此电子印章！\n(" + serial + ")");
        return false;
    }
    item->icon = std::move(*icon);
    item->picturePath = path;
    seals_.InsertFront(item);
    host_.SealInserted(item);
    return true;
}

void LocalSealClient::RemoveLocalSeal(const std::string &serial)
{
    if (seals_.Remove(serial))
        host_.SealRemoved(serial);
}

void LocalSealClient::Shutdown()
{
    session_.Close();
    seals_.Clear();
    host_.SealsCleared();
}

} // namespace desktop

/*
 * Maps seal-library result codes to SealFailure kinds and turns a failure, its detail and the
 * failing step into Chinese text. Cause builds the shared cause line. UnlockFailureMessage adds a
 * caption and, for key-side failures, a prefix for the PIN dialog. SigningFailureCause returns the
 * cause alone for placing or saving.
 */
#include "SealFailure.h"

#include "seal/errors/ErrorCodes.h"

#include <cstdio>

namespace qel::desktop {

namespace {
constexpr char kKeyWarning[] = "电子印章验证异常";
constexpr char kWarning[] = "警告";
constexpr char kRefused[] = "电子印章验证不通过！\r\n";
constexpr char kPinCaption[] = "电子印章密码输入";
constexpr char kPinRefused[] = "UKey密码未被接受！\r\n";
constexpr char kLastTry[] = "再输错一次，UKey将被锁定。如不确定密码，请先联系UKey的发放单位......";

std::string Cause(SealFailure failure, const SealFailureDetail &detail, SealStep step)
{
    const uint32_t code = detail.code;
    switch (failure) {
    case SealFailure::wrongPin:
        // The last-try case is checked first because the branch below only tests that a count was
        // told: 3 tries gives "还可尝试3次", while 1 adds the lock warning.
        if (detail.triesLeft == 1)
            return std::string("密码错误，只剩最后1次尝试机会：") + kLastTry;
        if (detail.triesLeft)
            return "密码错误，还可尝试" + std::to_string(*detail.triesLeft) + "次，请重新输入......";
        return "密码错误，请重新输入......";
    case SealFailure::pinLocked:
        return "UKey已被锁定，不能再输入密码，请联系管理员解锁UKey......";
    case SealFailure::pinPaused:
        return "密码错误次数过多，请等待" + std::to_string(detail.waitSeconds) +
               "秒后重试，或拔出UKey并重新插入后立即重试......";
    case SealFailure::pinHeld: {
        // A count that was not told shows as 0.
        const int left = detail.triesLeft.value_or(0);
        const std::string held =
            "UKey仅剩" + std::to_string(left) + "次尝试机会，为防止锁定，请拔出UKey并重新插入后再输入密码";
        return left == 1 ? held + "；" + kLastTry : held + "......";
    }
    case SealFailure::pinPromptOnly: {
        const int left = detail.triesLeft.value_or(0);
        // At unlock no follow-up step is appended to the instruction.
        const char *then = step == SealStep::place ? "后再盖章" : step == SealStep::save ? "后再保存" : "";
        const std::string held = "UKey仅剩" + std::to_string(left) +
                                 "次尝试机会，为防止锁定，只接受在密码框中输入的密码：请拔出UKey并重新插入，"
                                 "在弹出的密码框中输入密码" +
                                 then;
        return left == 1 ? held + "；" + kLastTry : held + "......";
    }
    case SealFailure::pinGuardDown:
        return "签验网关无法记录UKey的密码错误次数（运行目录已满、只读或已删除，或被其他程序占用），为防止UKey被锁定，"
               "密码未交给UKey：请清理磁盘空间后重试；如仍不行，请注销后重新登录，或重新启动签验网关服务......";
    case SealFailure::sealNotTrusted:
        return "电子印章或其证书不受信任，请检查根证书的配置......";
    case SealFailure::keyGone:
        return "未找到UKey，请插入UKey后重试......";
    case SealFailure::connectionLost:
        // Each step names itself as the one to redo after signing in again.
        switch (step) {
        case SealStep::unlock:
            return "与签验网关的连接已中断，请点击“我的”重新登录......";
        case SealStep::place:
            return "与签验网关的连接已中断，请点击“我的”重新登录后再盖章......";
        case SealStep::save:
            return "与签验网关的连接已中断，请点击“我的”重新登录后再保存......";
        }
        // An unmatched step falls through to the generic key-failure text below, code included.
        break;
    case SealFailure::noReply:
        return "签验网关无响应！";
    case SealFailure::keyFailed:
        break;
    }
    // keyFailed and anything else that falls out of the switch end here, with the code as eight
    // hex digits when there is one: 0x1F gives "0x0000001F".
    if (code == 0)
        return "读取电子印章失败......";
    char text[64];
    std::snprintf(text, sizeof text, "读取电子印章失败（错误码0x%08X）......", code);
    return text;
}
} // namespace

bool IsPinRefusal(SealFailure failure)
{
    return failure == SealFailure::wrongPin || failure == SealFailure::pinLocked || failure == SealFailure::pinPaused ||
           failure == SealFailure::pinHeld || failure == SealFailure::pinPromptOnly;
}

SealFailure SealFailureOf(uint32_t code, std::optional<int> triesLeft)
{
    switch (code) {
    case seal::SKF_PIN_INCORRECT:
    case seal::SKF_PIN_INVALID:
    case seal::SKF_PIN_LENGTH:
        // An empty triesLeft never equals 0, so an untold count stays a wrong PIN rather than a
        // lock.
        return triesLeft == 0 ? SealFailure::pinLocked : SealFailure::wrongPin;
    case seal::SKF_PIN_LOCKED:
        return SealFailure::pinLocked;
    case seal::CONFIRM_TIMEOUT_OR_SEAL_EXPIRED:
    case seal::CONFIRM_FAILED_OR_ISSUER_REJECTED:
    case seal::CERT_EXPIRED:
    case seal::KEY_USAGE_REJECTED:
    case seal::TRUST_ROOT_MISSING:
    case seal::CERT_NOT_IN_SEAL:
        return SealFailure::sealNotTrusted;
    case seal::SKF_DEVICE_REMOVED:
    case seal::NO_KEY_PRESENT:
        return SealFailure::keyGone;
    default:
        return SealFailure::keyFailed;
    }
}

SealFailureMessage UnlockFailureMessage(SealFailure failure, const SealFailureDetail &detail)
{
    const std::string cause = Cause(failure, detail, SealStep::unlock);
    // These service-side failures use the plain warning caption and no prefix.
    if (failure == SealFailure::connectionLost || failure == SealFailure::noReply ||
        failure == SealFailure::pinGuardDown)
        return {kWarning, cause};
    // PIN refusals go under the PIN-entry caption; the rest read as a seal that failed
    // verification.
    if (IsPinRefusal(failure))
        return {kPinCaption, kPinRefused + cause};
    return {kKeyWarning, kRefused + cause};
}

std::string SigningFailureCause(SealFailure failure, const SealFailureDetail &detail, SealStep step)
{
    // The same cause text without caption or prefix, used as a failed step's second line.
    return Cause(failure, detail, step);
}

} // namespace qel::desktop

/*
 * Maps a numeric result code to a fixed UTF-8 text by finding which of three code blocks it falls
 * into. Each block is an array indexed from the block's first code, and Lookup tries the blocks in
 * turn. Any code outside all three blocks gets the one fallback text.
 */
#include "KeyErrorText.h"

#include <iterator>

namespace qel::seal {
namespace {

// GM/T 0016 codes, from 0x0A000001 on.
constexpr const char *kSkfTexts[] = {
    "失败",
    "异常错误",
    "不支持的服务",
    "文件操作错误",
    "无效的句柄",
    "无效的参数",
    "读文件错误",
    "写文件错误",
    "名称长度错误",
    "密钥用途错误",
    "模的长度错误",
    "未初始化",
    "对象错误",
    "内存错误",
    "超时",
    "输入数据长度错误",
    "输入数据错误",
    "生成随机数错误",
    "HASH对象错",
    "HASH运算错误",
    "产生RSA密钥错",
    "RSA密钥模长错误",
    "CSP服务导入公钥错误",
    "RSA加密错误",
    "RSA解密错误",
    "HASH值不相等",
    "密钥未发现",
    "证书未发现",
    "对象未导出",
    "解密时做补丁错误",
    "MAC长度错误",
    "缓冲区不足",
    "密钥类型错误",
    "无事件错误",
    "设备已移除",
    "PIN不正确",
    "PIN被锁死",
    "PIN无效",
    "PIN长度错误",
    "用户已经登录",
    "没有初始化用户口令",
    "PIN类型错误",
    "应用名称无效",
    "应用已经存在",
    "用户没有登录",
    "应用不存在",
    "文件已经存在",
    "空间不足",
    "文件不存在",
    "已达到最大可管理容器数",
};

// The key commands' own codes, from 0x0B000001 on.
constexpr const char *kSealTexts[] = {
    "没有或有多个key连接在设备上", "不支持与ukey交互", "签名被取消", "签名等待确认超时", "签名等待确认出现意外错误",
};

// The key vendor's codes, from 0xE0500001 on.
constexpr const char *kVendorTexts[] = {
    "安全权限不满足", "文件未找到",   "密钥未找到", "文件空间已满", "容器句柄无效",
    "应用句柄无效",   "密钥索引无效", "数据无效",   "长度无效",     "有更多数据",
};

// These pin each block's extent: SKF codes run 0x0A000001 to 0x0A000032, seal codes 0x0B000001 to
// 0x0B000005, and vendor codes 0xE0500001 to 0xE050000A. A text added without changing the count
// fails to compile.
static_assert(std::size(kSkfTexts) == 0x32);
static_assert(std::size(kSealTexts) == 5);
static_assert(std::size(kVendorTexts) == 10);

template <size_t N>
const char *Lookup(const char *const (&texts)[N], uint32_t first, uint32_t code)
{
    // Testing code >= first first keeps the unsigned subtraction from wrapping. For example,
    // 0x0A000024 gives index 0x23 = 35, which is within 50. 0x0B000006 gives 5, which is not below
    // 5, so it yields null and falls through.
    return code >= first && code - first < N ? texts[code - first] : nullptr;
}

} // namespace

const char *KeyErrorText(uint32_t code)
{
    // The blocks do not overlap, so the order of these tests does not change any result.
    if (const char *text = Lookup(kSkfTexts, 0x0A000001, code))
        return text;
    if (const char *text = Lookup(kSealTexts, 0x0B000001, code))
        return text;
    if (const char *text = Lookup(kVendorTexts, 0xE0500001, code))
        return text;
    // Every text returned is a string literal with static storage, so callers keep the pointer and
    // never free it.
    return "未知错误";
}

} // namespace qel::seal

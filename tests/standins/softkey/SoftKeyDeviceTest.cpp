// Device list, connecting, device information and handle checks of the software key.
#include <gmock/gmock.h>

#include <cstring>

#include "SoftKeyFixture.h"

using namespace qel::softkey::test;
using qel::softkey::DeviceKind;
using ::testing::ElementsAre;

namespace {

// The device names SKF_EnumDev reports, through the two-call size protocol.
std::vector<std::string> DeviceNames(Tokix &tokix, BOOL present = TRUE)
{
    // The first call passes no buffer, so SKF_EnumDev only reports the size it needs. The second
    // call fills a list of exactly that size: NUL-terminated names followed by one extra zero byte
    // that closes the list.
    ULONG size = 0;
    EXPECT_EQ(tokix.SKF_EnumDev(present, nullptr, &size), SAR_OK);
    std::vector<char> list(size);
    EXPECT_EQ(tokix.SKF_EnumDev(present, list.data(), &size), SAR_OK);
    // The filled list must be exactly as long as the size reported, and must end in the zero byte
    // that closes it.
    EXPECT_EQ(size, list.size());
    EXPECT_EQ(list.back(), '\0');
    std::vector<std::string> names;
    // Each step moves past a name and its terminator. For names A and BC the list is A\0BC\0\0, so
    // the loop yields A, then BC, and stops at the closing zero.
    for (const char *name = list.data(); *name; name += std::strlen(name) + 1)
        names.emplace_back(name);
    return names;
}

} // namespace

TEST_F(SoftKeyTest, EmptyStoreListsNoDevice)
{
    // Size starts nonzero, so the expected 1 proves the call writes it back and does not leave it
    // unchanged.
    ULONG size = 99;
    EXPECT_EQ(plain->SKF_EnumDev(TRUE, nullptr, &size), SAR_OK);
    EXPECT_EQ(size, 1u); // just the empty name that ends the list
}

TEST_F(SoftKeyTest, ListsPluggedKeysOfItsKindInPlugOrder)
{
    // Keys are created out of name order, with a key of the other kind and a pulled key mixed in.
    // The expectations can then tell plug order from name order and check filtering by kind and by
    // presence.
    auto second = Spec("0002");
    second.name = "VORIDERO_HKEY_B";
    Create(second);
    auto other = Spec("0003");
    other.name = "OTHER_KEY";
    Create(other);
    auto first = Spec("0001");
    first.name = "VORIDERO_HKEY_C";
    Create(first);
    Create(Spec("0004", DeviceKind::display));
    auto pulled = Spec("0005");
    pulled.plugged = false;
    Create(pulled);

    EXPECT_THAT(DeviceNames(*plain), ElementsAre("VORIDERO_HKEY_B", "OTHER_KEY", "VORIDERO_HKEY_C"));
    // With present FALSE the pulled key is listed too, and the expected order is by name, not by
    // plug order. The display key is still left out.
    EXPECT_THAT(DeviceNames(*plain, FALSE),
                ElementsAre("OTHER_KEY", "VORIDERO_HKEY_0005", "VORIDERO_HKEY_B", "VORIDERO_HKEY_C"));
    EXPECT_THAT(DeviceNames(*display), ElementsAre("VORIDERO_HKEY_0004"));

    // Pulling and plugging again moves the key to the end, so the listing follows the latest plug,
    // not creation.
    qel::softkey::PullKey(store, "VORIDERO_HKEY_B");
    qel::softkey::PlugKey(store, "VORIDERO_HKEY_B");
    EXPECT_THAT(DeviceNames(*plain), ElementsAre("OTHER_KEY", "VORIDERO_HKEY_C", "VORIDERO_HKEY_B"));
}

TEST_F(SoftKeyTest, ListTooSmallReportsItsSize)
{
    Create(Spec("0001"));
    // Eight bytes cannot hold one name, its terminator and the list's closing zero. The size
    // needed, the name length plus 2, is written back through size.
    char list[8];
    ULONG size = sizeof list;
    EXPECT_EQ(plain->SKF_EnumDev(TRUE, list, &size), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, std::strlen("VORIDERO_HKEY_0001") + 2);
}

TEST_F(SoftKeyTest, DeviceInfoCarriesTheSerialNumber)
{
    std::string name = Create(Spec("SN-0123456789ABCDEF0123456789ab"));
    DEVHANDLE device = nullptr;
    ASSERT_EQ(plain->SKF_ConnectDev(name.data(), &device), SAR_OK);
    DEVINFO info;
    // Filling info with 0xAA first means a serial copied without its terminator fails the string
    // comparison, instead of passing by chance on zeroed memory.
    std::memset(&info, 0xAA, sizeof info);
    EXPECT_EQ(plain->SKF_GetDevInfo(device, &info), SAR_OK);
    EXPECT_STREQ(info.SerialNumber, "SN-0123456789ABCDEF0123456789ab");
    EXPECT_EQ(info.AlgHashCap & SGD_SM3, SGD_SM3);
    EXPECT_EQ(plain->SKF_DisConnectDev(device), SAR_OK);
}

TEST_F(SoftKeyTest, ConnectFindsOnlyPluggedKeysOfItsKind)
{
    auto pulled = Spec("0001");
    pulled.plugged = false;
    std::string pulledName = Create(pulled);
    std::string displayName = Create(Spec("0002", DeviceKind::display));
    // Each case connects through one library instance. A pulled key, a key of the other kind, an
    // unknown name and a name with a ../ prefix all report removal, while the display key is found
    // through the display instance.
    struct Case {
        Tokix *tokix;
        std::string name;
        ULONG expected;
    } cases[] = {
        {plain.get(), pulledName, SAR_DEVICE_REMOVED},
        {plain.get(), displayName, SAR_DEVICE_REMOVED},
        {plain.get(), "VORIDERO_HKEY_NONE", SAR_DEVICE_REMOVED},
        {plain.get(), "../" + displayName, SAR_DEVICE_REMOVED},
        {display.get(), displayName, SAR_OK},
    };
    for (Case &c : cases) {
        DEVHANDLE device = nullptr;
        EXPECT_EQ(c.tokix->SKF_ConnectDev(c.name.data(), &device), c.expected) << c.name;
        // Disconnects only when a handle came back, so a passing case does not leave the device
        // connected.
        if (device)
            c.tokix->SKF_DisConnectDev(device);
    }
}

TEST_F(SoftKeyTest, PulledKeyFailsItsOpenHandlesEvenWhenPluggedAgain)
{
    std::string name = Create(Spec("0001"));
    OpenKey key(*plain, name);
    HANDLE hash = nullptr;
    // A digest handle is opened before the pull, so the test shows that handles derived from the
    // device fail as well, not only the device handle.
    ASSERT_EQ(plain->SKF_DigestInit(key.device, SGD_SM3, nullptr, nullptr, 0, &hash), SAR_OK);

    // After a pull and a plug in a row the key is present again, yet every handle from the earlier
    // connection still reports removal.
    qel::softkey::PullKey(store, name);
    qel::softkey::PlugKey(store, name);

    DEVINFO info;
    ULONG size = 0, retries = 0;
    EXPECT_EQ(plain->SKF_GetDevInfo(key.device, &info), SAR_DEVICE_REMOVED);
    EXPECT_EQ(key.VerifyPin(kPin, &retries), SAR_DEVICE_REMOVED);
    EXPECT_EQ(plain->SKF_ExportCertificate(key.container, TRUE, nullptr, &size), SAR_DEVICE_REMOVED);
    EXPECT_EQ(plain->SKF_DigestFinal(hash, nullptr, &size), SAR_DEVICE_REMOVED);
    // Closing still works, and a new connection sees the key again.
    EXPECT_EQ(plain->SKF_CloseHandle(hash), SAR_OK);
    OpenKey again(*plain, name);
    EXPECT_EQ(again.VerifyPin(kPin), SAR_OK);
}

TEST_F(SoftKeyTest, HandlesAreChecked)
{
    std::string name = Create(Spec("0001"));
    OpenKey key(*plain, name);
    DEVINFO info;
    ULONG size = 0;
    // A made-up pointer value and a handle of the wrong type are both rejected, and a device
    // handle cannot be closed through SKF_CloseHandle.
    HANDLE bogus = reinterpret_cast<HANDLE>(0x1234);
    EXPECT_EQ(plain->SKF_GetDevInfo(bogus, &info), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(plain->SKF_GetDevInfo(key.application, &info), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(plain->SKF_ExportCertificate(key.application, TRUE, nullptr, &size), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(plain->SKF_CloseHandle(key.device), SAR_INVALIDHANDLEERR);

    // A handle opened from a closed one is closed too.
    HAPPLICATION application = nullptr;
    HCONTAINER container = nullptr;
    char applicationName[] = "SM2", containerName[] = "SM2CONTAINER";
    ASSERT_EQ(plain->SKF_OpenApplication(key.device, applicationName, &application), SAR_OK);
    ASSERT_EQ(plain->SKF_OpenContainer(application, containerName, &container), SAR_OK);
    EXPECT_EQ(plain->SKF_CloseHandle(application), SAR_OK);
    // A second close of the same handle is rejected.
    EXPECT_EQ(plain->SKF_CloseHandle(application), SAR_INVALIDHANDLEERR);
    // The container opened from the closed application can no longer be used, yet
    // SKF_CloseContainer still accepts it.
    EXPECT_EQ(plain->SKF_ExportCertificate(container, TRUE, nullptr, &size), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(plain->SKF_CloseContainer(container), SAR_OK);
}

TEST_F(SoftKeyTest, OpensOnlyTheKeysApplicationAndContainer)
{
    std::string name = Create(Spec("0001"));
    OpenKey key(*plain, name);
    HAPPLICATION application = nullptr;
    HCONTAINER container = nullptr;
    char otherApplication[] = "SM3", otherContainer[] = "RSACONTAINER";
    // A key holds only the application and container OpenKey opens. Another application name
    // reports that it does not exist, and another container name fails with some error.
    EXPECT_EQ(plain->SKF_OpenApplication(key.device, otherApplication, &application), SAR_APPLICATION_NOT_EXISTS);
    EXPECT_NE(plain->SKF_OpenContainer(key.application, otherContainer, &container), SAR_OK);
}

// Seal data on the key: application files and the vendor's seal record.
#include <gmock/gmock.h>

#include <cstring>

#include "SoftKeyFixture.h"

using namespace qel::softkey::test;

namespace {

// Calls SKF_EnumFiles twice, first with a null buffer so size receives the needed length, then
// into a buffer of that size. The 0xff fill makes any byte the call leaves unwritten differ from
// NUL, so the comparisons see the exact list with all its terminators.
std::string FileList(Tokix &tokix, HAPPLICATION application)
{
    ULONG size = 0;
    EXPECT_EQ(tokix.SKF_EnumFiles(application, nullptr, &size), SAR_OK);
    std::string list(size, '\xff');
    EXPECT_EQ(tokix.SKF_EnumFiles(application, list.data(), &size), SAR_OK);
    return list;
}

TEST_F(SoftKeyTest, ReadsTheSealFileAfterThePin)
{
    auto spec = Spec("0001");
    Bytes seal = ToBytes("MIIBseal+base64/text==");
    spec.files = {{"seal", seal}};
    std::string name = Create(spec);
    OpenKey key(*plain, name);
    // One file gives its name, its NUL and a final NUL that ends the list: "seal\0\0", six bytes.
    EXPECT_EQ(FileList(*plain, key.application), std::string("seal\0\0", 6));

    char file[] = "seal";
    FILEATTRIBUTE attribute;
    ASSERT_EQ(plain->SKF_GetFileInfo(key.application, file, &attribute), SAR_OK);
    EXPECT_STREQ(attribute.FileName, "seal");
    ASSERT_EQ(attribute.FileSize, seal.size());

    Bytes data(attribute.FileSize + 1);
    ULONG read = 0;
    // Before VerifyPin the file's attributes can be read, but its content is refused with
    // SAR_USER_NOT_LOGGED_IN.
    EXPECT_EQ(plain->SKF_ReadFile(key.application, file, 0, attribute.FileSize, data.data(), &read),
              SAR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(key.VerifyPin(kPin), SAR_OK);
    ASSERT_EQ(plain->SKF_ReadFile(key.application, file, 0, attribute.FileSize, data.data(), &read), SAR_OK);
    // Comparing only the first `read` bytes against the seal also checks that the reported count
    // equals the file size.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + read), seal);

    // A name with a parent-directory part must get the same SAR_FILE_NOT_EXIST as a name that
    // simply is not there.
    char missing[] = "other", escape[] = "../sign.key";
    EXPECT_EQ(plain->SKF_GetFileInfo(key.application, missing, &attribute), SAR_FILE_NOT_EXIST);
    EXPECT_EQ(plain->SKF_ReadFile(key.application, escape, 0, 10, data.data(), &read), SAR_FILE_NOT_EXIST);
}

TEST_F(SoftKeyTest, ListsEveryFileAndNoneForAKeyWithout)
{
    auto spec = Spec("0001");
    spec.files = {{"b file", ToBytes("2")}, {"a", ToBytes("1")}};
    OpenKey two(*plain, Create(spec));
    // The names come back sorted, whatever order the spec gave: "a", then "b file" with its space
    // kept, then the final NUL, ten bytes in all.
    EXPECT_EQ(FileList(*plain, two.application), std::string("a\0b file\0\0", 10));
    OpenKey none(*plain, Create(Spec("0002")));
    // A key without files still returns a list, made only of the terminating NUL.
    EXPECT_EQ(FileList(*plain, none.application), std::string("\0", 1));
}

TEST_F(SoftKeyTest, ReadsTheVendorSealRecordAfterThePin)
{
    auto spec = Spec("0001");
    spec.sealRecord = {0x04, 0x81, 0x05, 1, 2, 3, 4, 5, 0x30, 0x03, 0x02, 0x01, 0x07};
    OpenKey key(*plain, Create(spec));
    ULONG length = 0;
    // Before the PIN the seal record is refused with an EPS code rather than a SAR one.
    EXPECT_EQ(plain->EPS_ReadESealData(key.application, 0xA6, 0x401, nullptr, &length, 0), EPS_SECURITY_NOT_SATISFIED);
    ASSERT_EQ(key.VerifyPin(kPin), SAR_OK);
    // After the PIN, only the index value 0xA6 is accepted; 0xA7 gives EPS_INVALID_KEY_INDEX.
    EXPECT_EQ(plain->EPS_ReadESealData(key.application, 0xA7, 0x401, nullptr, &length, 0), EPS_INVALID_KEY_INDEX);
    // A null buffer makes this a length query, so length receives the record's size: 13 bytes for
    // this spec.
    ASSERT_EQ(plain->EPS_ReadESealData(key.application, 0xA6, 0x401, nullptr, &length, 0), SAR_OK);
    ASSERT_EQ(length, spec.sealRecord.size());
    Bytes small(length - 1);
    ULONG smallLength = static_cast<ULONG>(small.size());
    // A buffer one byte short of the record gets EPS_MORE_DATA rather than a truncated record.
    EXPECT_EQ(plain->EPS_ReadESealData(key.application, 0xA6, 0x401, small.data(), &smallLength, 0), EPS_MORE_DATA);
    Bytes record(length + 1);
    // length still holds 13 from the query, so the call is told exactly the record size even
    // though the buffer has one byte more. The resize then keeps only the bytes it reports.
    ASSERT_EQ(plain->EPS_ReadESealData(key.application, 0xA6, 0x401, record.data(), &length, 0), SAR_OK);
    record.resize(length);
    EXPECT_EQ(record, spec.sealRecord);
}

TEST_F(SoftKeyTest, KeyWithoutSealRecordReportsLengthZero)
{
    OpenKey key(*plain, Create(Spec("0001")));
    ASSERT_EQ(key.VerifyPin(kPin), SAR_OK);
    // Starting at 99 proves the call writes 0 rather than leaving length as it was.
    ULONG length = 99;
    EXPECT_EQ(plain->EPS_ReadESealData(key.application, 0xA6, 0x401, nullptr, &length, 0), SAR_OK);
    EXPECT_EQ(length, 0u);
}

} // namespace

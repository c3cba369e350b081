/*
 * Checks that the saved file's last /ByteRange starts at 0 and ends at the file's end, then asks
 * the signer to confirm the value and qpdf to accept the file.
 */
#include "signed_file_check.h"

#include <gtest/gtest.h>

namespace qel::test {

void expect_signature_verifies(const std::string &path, const FakeSigner &signer)
{
    Bytes saved = to_bytes_of(path);
    std::vector<long long> ranges = last_byte_range(saved);
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_EQ(ranges[0], 0);
    EXPECT_EQ(static_cast<size_t>(ranges[2] + ranges[3]), saved.size());
    EXPECT_TRUE(signer.made(ranged_bytes(saved, ranges), gap_signature(saved, ranges)));
    EXPECT_TRUE(qpdf_accepts(path));
}

} // namespace qel::test

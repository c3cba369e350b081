// Revisions a test appends to a signed PDF the way an outsider would: by a
// script of MuPDF's own tool (mutool run), or written by hand byte for byte
// where the revision must be malformed on purpose.
#pragma once

#include "sm2_key.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

// The PDF with one incremental update that mutool's script makes. The
// script sees `doc`, `root` (the catalog), `form` (its AcroForm, made when
// missing), `field(name)` (a field of /Fields by /T), `page(n)`,
// `stream(text, dict)` (a new stream), `widget(name, rect, value)` (a new
// signature widget on page 0 with a black appearance, listed in /Fields and
// the page's /Annots, its /V the value when one is given) and `signature(type,
// subfilter, room)` (a new signature dictionary whose /ByteRange waits for
// close_byte_range, with room for a value of that many bytes, 64 unless given).
Bytes mutool_update(const Bytes &pdf, const std::string &script);

// What mutool's script prints (print(...)), after the same prelude; the
// document is not saved.
std::string mutool_print(const Bytes &pdf, const std::string &script);

// One object of a hand-written update.
struct RawObject {
    int num;
    std::string body;         // "<< ... >>" or a whole stream object body; empty: not written, only listed
    bool listed = true;       // false: in the file, but in no cross-reference section
    long long listed_at = -1; // >= 0: listed at this offset rather than its own
};

struct RawUpdate {
    std::vector<RawObject> objects;
    std::string trailer = ""; // more trailer entries ("/Info 40 0 R")
    long long prev = -1;      // the section /Prev names; the file's startxref when -1
};

// The PDF with the update appended as a classic cross-reference section.
Bytes append_raw_update(const Bytes &pdf, const RawUpdate &update);

// The offsets every "startxref" of the file gives, first to last.
std::vector<long long> startxref_offsets(const Bytes &pdf);

// The objects the classic cross-reference section at offset lists in use,
// with their offsets.
std::vector<std::pair<int, long long>> section_entries(const Bytes &pdf, long long offset);

// The last /ByteRange of the file (written with room to spare, e.g.
// [0 9999999999 9999999999 9999999999]) made to sign the whole file around
// the /Contents string that follows it, padded to its width: the revision
// ends where its signature's ranges end, as a signer's would.
Bytes close_byte_range(const Bytes &pdf);

// The same, then its /Contents filled with the value sign makes of the
// signed bytes (zero-padded to the room the string has).
Bytes close_and_sign(const Bytes &pdf, const std::function<Bytes(const Bytes &signed_bytes)> &sign);

} // namespace qel::test

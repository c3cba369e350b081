// Signing templates: reading them for a batch run, and turning the
// signatures of a model document into seal entries.
#include "desktop/logic/batch/SigningTemplate.h"
#include "desktop/logic/batch/TemplateBuilder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>

namespace qel::desktop {

// gtest finds this PrintTo by argument-dependent lookup, so it sits in TemplateSeal's own
// namespace rather than the anonymous one and makes failures print seals readably.
void PrintTo(const TemplateSeal &seal, std::ostream *out)
{
    *out << "{" << seal.page << "-" << seal.pageTo << " [" << seal.rc[0] << " " << seal.rc[1] << " " << seal.rc[2]
         << " " << seal.rc[3] << "] " << seal.sealName << "}";
}

namespace {

constexpr char kSeal[] = "测试专用章";

// Each load writes into a fresh temporary folder; by default only kSeal counts as unlocked.
LoadedTemplate Load(const std::string &text, const std::set<std::string> &unlocked = {kSeal})
{
    qel::test::TempDir dir;
    qel::test::write_file(dir.file("t.template"), text);
    return LoadTemplate(dir.file("t.template"),
                        [&](std::string_view name) { return unlocked.count(std::string(name)) != 0; });
}

// A valid seal list is paired with the given annotation, so the annotation alone decides the
// result.
std::string WithAnnot(const std::string &annot)
{
    return R"({"list":[{"page":1,"pageTo":1,"rc":[1,2,3,4],"sealName":"测试专用章"}],"annot":[)" + annot + "]}";
}

TEST(TemplateLoading, ErrorsAndTheirMessages)
{
    const struct {
        const char *name;
        std::string text;
        TemplateError error;
    } cases[] = {
        {"not JSON", "{\"list\": [", TemplateError::invalid},
        {"no list", R"({"annot":[]})", TemplateError::invalid},
        {"empty list", R"({"list":[],"annot":[]})", TemplateError::invalid},
        {"list not an array", R"({"list":{"page":1}})", TemplateError::invalid},
        {"a seal without pageTo", R"({"list":[{"page":1,"rc":[1,2,3,4],"sealName":"测试专用章"}]})",
         TemplateError::invalid},
        {"a seal without sealName", R"({"list":[{"page":1,"pageTo":1,"rc":[1,2,3,4]}]})", TemplateError::invalid},
        {"rc of three numbers", R"({"list":[{"page":1,"pageTo":1,"rc":[1,2,3],"sealName":"测试专用章"}]})",
         TemplateError::invalid},
        {"rc holding a text", R"({"list":[{"page":1,"pageTo":1,"rc":[1,2,3,"4"],"sealName":"测试专用章"}]})",
         TemplateError::invalid},
        {"page 0", R"({"list":[{"page":0,"pageTo":1,"rc":[1,2,3,4],"sealName":"测试专用章"}]})",
         TemplateError::invalid},
        {"page 1.5", R"({"list":[{"page":1.5,"pageTo":2,"rc":[1,2,3,4],"sealName":"测试专用章"}]})",
         TemplateError::invalid},
        {"a seal that is not unlocked",
         R"({"list":[{"page":1,"pageTo":1,"rc":[1,2,3,4],"sealName":"测试专用章"},
                     {"page":1,"pageTo":1,"rc":[1,2,3,4],"sealName":"别的章"}]})",
         TemplateError::notUnlocked},
        {"picture in the parent folder", WithAnnot(R"({"page":1,"rc":[1,2,3,4],"name":"a","file":"../a.png"})"),
         TemplateError::invalid},
        {"picture by absolute path", WithAnnot(R"({"page":1,"rc":[1,2,3,4],"name":"a","file":"/etc/a.png"})"),
         TemplateError::invalid},
        {"picture in a sub-folder", WithAnnot(R"({"page":1,"rc":[1,2,3,4],"name":"a","file":"pics/a.png"})"),
         TemplateError::invalid},
        {"picture behind a backslash", WithAnnot(R"({"page":1,"rc":[1,2,3,4],"name":"a","file":"..\\a.png"})"),
         TemplateError::invalid},
        {"picture named ..", WithAnnot(R"({"page":1,"rc":[1,2,3,4],"name":"a","file":".."})"), TemplateError::invalid},
    };
    for (const auto &c : cases) {
        const LoadedTemplate loaded = Load(c.text);
        EXPECT_EQ(loaded.error, c.error) << c.name;
        // Every error leaves the seal list empty, so no partial template reaches a run.
        EXPECT_TRUE(loaded.entries.seals.empty()) << c.name;
    }

    qel::test::TempDir dir;
    EXPECT_EQ(LoadTemplate(dir.file("missing.template"), [](std::string_view) { return true; }).error,
              TemplateError::missing);
    EXPECT_EQ(TemplateErrorText(TemplateError::missing), "签章模板文件不存在！");
    EXPECT_EQ(TemplateErrorText(TemplateError::invalid), "不是有效的签章模板文件！");
    EXPECT_EQ(TemplateErrorText(TemplateError::notUnlocked), "模板文件中含有未授权的电子印章,无法使用！");
}

TEST(TemplateLoading, ReadsSealsInOrderAndPassesOverIncompleteAnnotations)
{
    // The numbers in rc are cut toward zero: 300.9 gives 300 and -413.2 gives -413, not -414;
    // unknown keys are ignored, and annotations missing a file or a page are dropped without an
    // error.
    const LoadedTemplate loaded = Load(R"({
        "list": [{"page": 2, "pageTo": 4, "rc": [500, 300.9, 613, -413.2], "sealName": "测试专用章"},
                 {"page": 3, "pageTo": 3, "rc": [100, 200, 213, 313], "sealName": "测试专用章", "extra": true}],
        "annot": [{"page": 1, "rc": [10, 20, 30, 40], "name": "note", "file": "note.png"},
                  {"page": 1, "rc": [10, 20, 30, 40], "name": "no file"},
                  {"rc": [10, 20, 30, 40], "name": "no page", "file": "x.png"}]})");
    ASSERT_EQ(loaded.error, TemplateError::none);
    EXPECT_EQ(loaded.entries.seals,
              (std::vector<TemplateSeal>{{2, 4, {500, 300, 613, -413}, kSeal}, {3, 3, {100, 200, 213, 313}, kSeal}}));
    EXPECT_EQ(loaded.entries.annots, (std::vector<TemplateAnnot>{{1, {10, 20, 30, 40}, "note", "note.png"}}));
}

TEST(TemplateLoading, WrittenTemplateReadsBackWithItsKeysInOrder)
{
    // A negative x0 of -73, as a left-edge slice group produces, must survive the round trip.
    SigningTemplate entries;
    entries.seals = {{2, 4, {500, 300, 613, 413}, kSeal}, {1, 1, {-73, 0, 40, 113}, kSeal}};
    entries.annots = {{3, {10, 20, 30, 40}, "img_1", "img_1.png"}};
    qel::test::TempDir dir;
    const auto json = TemplateJson(entries);
    char *text = cJSON_Print(json.get());
    const std::string printed = text;
    cJSON_free(text);
    // The printed keys keep their order: list before annot, and within a seal page, pageTo, rc,
    // then sealName.
    EXPECT_LT(printed.find("\"list\""), printed.find("\"annot\""));
    EXPECT_LT(printed.find("\"page\""), printed.find("\"pageTo\""));
    EXPECT_LT(printed.find("\"pageTo\""), printed.find("\"rc\""));
    EXPECT_LT(printed.find("\"rc\""), printed.find("\"sealName\""));
    EXPECT_NE(printed.find("\n\t"), std::string::npos) << "indented as the printer formats it";

    qel::test::write_file(dir.file("t.template"), printed);
    const LoadedTemplate loaded = LoadTemplate(dir.file("t.template"), [](std::string_view) { return true; });
    ASSERT_EQ(loaded.error, TemplateError::none);
    EXPECT_EQ(loaded.entries.seals, entries.seals);
    EXPECT_EQ(loaded.entries.annots, entries.annots);
}

// Signatures of a 40 mm seal (113 points) on pages of 595 points.
SignatureSample Sig(int page, velinm_rect rect, std::optional<unsigned> mm = 40u)
{
    // Without mm the sample has no seal record, and mm 0 gives a record with zero size;
    // TemplateSeals skips both kinds of record.
    SignatureSample sample{page, rect, std::nullopt};
    if (mm)
        sample.seal = SealRecord{kSeal, *mm, *mm};
    return sample;
}

TEST(TemplateBuilding, WholeSealsAndSlicesBecomeEntries)
{
    // A 40 mm seal spans 113 points; the widths below are measured against that.
    ASSERT_EQ(SealPoints(40), 113);
    const SignatureSample whole = Sig(0, {100, 100, 213.7f, 213});
    // Right-edge slices start at x 500 with 95 points visible, then show 9 points on the next
    // pages; the entry keeps x0 = 500 and widens to x1 = 500 + 113 = 613 over pages 2 to 4 (index
    // + 1).
    const std::vector<SignatureSample> right = {Sig(1, {500, 300, 595, 413}), Sig(2, {586, 300, 595, 413}),
                                                Sig(3, {586, 300, 595, 413})};
    // Slices starting at x0 = 0 are anchored on the first slice's x1: 40 - 113 = -73, which gives
    // {-73, 300, 40, 413}.
    const std::vector<SignatureSample> left = {Sig(0, {0, 300, 40, 413}), Sig(1, {0, 300, 37, 413}),
                                               Sig(2, {0, 300, 36, 413})};
    const std::vector<SignatureSample> lower = {Sig(0, {500, 500, 595, 613}), Sig(1, {586, 500, 595, 613}),
                                                Sig(2, {586, 500, 595, 613})};
    const TemplateSeal rightSeal = {2, 4, {500, 300, 613, 413}, kSeal};
    const TemplateSeal leftSeal = {1, 3, {-73, 300, 40, 413}, kSeal};
    const auto join = [](std::initializer_list<std::vector<SignatureSample>> parts) {
        std::vector<SignatureSample> all;
        for (const auto &part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };

    const struct {
        const char *name;
        std::vector<SignatureSample> signatures;
        std::vector<TemplateSeal> expected;
    } cases[] = {
        {"nothing signed", {}, {}},
        {"whole seal on page 3", {Sig(2, {100.9f, 200, 213, 313.5f})}, {{3, 3, {100, 200, 213, 313}, kSeal}}},
        {"slices on pages 2-4 anchored at the left", right, {rightSeal}},
        {"slices starting at x0 = 0", left, {leftSeal}},
        {"a slice, then a whole seal",
         {right[0], whole},
         {{2, 2, {500, 300, 613, 413}, kSeal}, {1, 1, {100, 100, 213, 213}, kSeal}}},
        {"two adjacent groups",
         join({right, {Sig(1, {500, 500, 595, 613}), Sig(2, {586, 500, 595, 613})}}),
         {rightSeal, {2, 3, {500, 500, 613, 613}, kSeal}}},
        {"groups of three slices each", join({left, lower}), {leftSeal, {1, 3, {500, 500, 613, 613}, kSeal}}},
        {"a skipped last record keeps the group", join({right, {Sig(5, {0, 0, 10, 10}, std::nullopt)}}), {rightSeal}},
        {"a skipped record within the group", {right[0], right[1], Sig(6, {1, 1, 2, 2}, 0u), right[2]}, {rightSeal}},
        {"2 points off is a whole seal, 3 points a slice",
         {Sig(0, {10, 10, 125, 123}), Sig(0, {10, 10, 120, 123})},
         {{1, 1, {10, 10, 125, 123}, kSeal}, {1, 1, {10, 10, 123, 123}, kSeal}}},
    };
    // A width 2 points off 113 (115) is kept as a whole seal with its own rect; 3 points off (110)
    // is a slice and is widened to x0 + 113 = 123. A single slice becomes its own one-page entry.
    for (const auto &c : cases)
        EXPECT_EQ(TemplateSeals(c.signatures), c.expected) << c.name;
}

} // namespace
} // namespace qel::desktop

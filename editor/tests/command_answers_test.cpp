// Shared answers and list builders: camera, scene summary, paging, the
// palette's scores, and the small builders.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/scene/builtin_scenes.h"
#include "editor/app/editor_app.h"
#include "editor/command/answers.h"
#include "editor/command/query_builders.h"
#include "editor/tests/app_test_support.h"
#include "editor/tests/command_test_support.h"

namespace zerel {
namespace {

using command_testing::compact;
using command_testing::parse;

// The eye is the target plus the distance along the direction that yaw and pitch give. With both
// angles 0 that direction is +z, so the target's z of 3 becomes 3 + 10 = 13.
TEST(CameraAnswerTest, EyeFromTargetAnglesAndDistance) {
    OrbitCamera camera;
    camera.target = {1.0f, 2.0f, 3.0f};
    camera.distance = 10.0f;
    camera.fov_degrees = 60.0f;
    EXPECT_EQ(
        compact(camera_json(camera)),
        R"({"distance":10.0,"fov_degrees":60.0,"pitch":0.0,"position":[1.0,2.0,13.0],"target":[1.0,2.0,3.0],)"
        R"("yaw":0.0})");
    // A quarter turn of pitch puts the eye straight above the target, at y = 2 + 10 = 12. The
    // checks allow a small error because the cosine of a float near pi / 2 is not exactly 0.
    camera.pitch = std::numbers::pi_v<float> / 2;
    // The answer is kept in a variable because eye refers into it; a temporary would be gone
    // before the checks read it.
    JsonValue above = camera_json(camera);
    const JsonArray& eye = above.as_object().find("position")->as_array();
    EXPECT_NEAR(eye[0].as_float(), 1.0, 1e-5);
    EXPECT_NEAR(eye[1].as_float(), 12.0, 1e-5);
    EXPECT_NEAR(eye[2].as_float(), 3.0, 1e-5);

    camera.pitch = 0.0f;
    // A NaN distance reaches all three coordinates, even those whose direction is 0, because NaN
    // times 0 is still NaN. JSON has no NaN, so each is written as null, while the target stays
    // readable.
    camera.distance = std::nanf("");
    EXPECT_EQ(
        compact(camera_json(camera)),
        R"({"distance":null,"fov_degrees":60.0,"pitch":0.0,"position":[null,null,null],"target":[1.0,2.0,3.0],)"
        R"("yaw":0.0})");
    camera.distance = 10.0f;
    // Yaw turns the eye around the vertical axis, so a NaN there spoils x and z only. The height
    // comes from pitch and distance: 2 + 10 * sin(0) = 2.
    camera.yaw = std::nanf("");
    EXPECT_EQ(compact(*camera_json(camera).as_object().find("position")), "[null,2.0,null]");
}

// Item 7 alone is called "Cube", which gives a query exactly one hit; the count must be above 7
// for it to exist.
JsonArray numbered_items(int count) {
    JsonArray items;
    for (int i = 0; i < count; ++i) {
        JsonMap item;
        item.insert_or_assign("name", i == 7 ? std::string("Cube") : fmt::format("item {}", i));
        items.emplace_back(std::move(item));
    }
    return items;
}

// The total counts the items that match the query before the page is cut. next_offset is where the
// following page starts, or null when nothing is left.
TEST(PaginateTest, PagesTotalsAndQueries) {
    struct Case {
        std::string arguments;
        size_t items;
        uint64_t total;
        std::string next;
    };
    // Offset 200 of 250 leaves 50 items and no next page, and offset 300 gives an empty page with
    // the total intact. A limit of 0 is obeyed, so next_offset stays at 10. Values of the wrong
    // kind (-1, 2.5, null, a numeric query) fall back to offset 0, limit 100 and no query. The
    // query ignores case and also looks at keys: "name" finds all 250, though no value contains
    // it.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"offset":200,"limit":100})", 50, 250, "null"},
             {"{}", 100, 250, "100"},
             {R"({"limit":0,"offset":10})", 0, 250, "10"},
             {R"({"offset":300})", 0, 250, "null"},
             {R"({"offset":-1,"limit":2.5,"query":null})", 100, 250, "100"},
             {R"({"query":"CUBE"})", 1, 1, "null"},
             {R"({"query":"name"})", 100, 250, "100"},
             {R"({"query":7})", 100, 250, "100"},
         }) {
        JsonValue page = paginate_list(numbered_items(250), parse(c.arguments));
        const JsonMap& fields = page.as_object();
        EXPECT_EQ(fields.find("items")->as_array().size(), c.items) << c.arguments;
        EXPECT_EQ(fields.find("total")->as_unsigned(), c.total) << c.arguments;
        EXPECT_EQ(compact(*fields.find("next_offset")), c.next) << c.arguments;
    }
    // Offsets count from 0, so offset 3 starts at "item 3".
    JsonValue page = paginate_list(numbered_items(250), parse(R"({"offset":3,"limit":2})"));
    EXPECT_EQ(compact(*page.as_object().find("items")), R"([{"name":"item 3"},{"name":"item 4"}])");
}

// Each word of the query is scored and the scores are added. A hit at the start of a word gives
// 140 less its position: "sc" in "Tools Scale tool" is at 6, so 134. A hit inside a word starts
// from 100: "scene" in "abcscene" is at 3, so 97. Letters found only in order, with gaps, start
// from 20 and lose one for the x in "sxc".
TEST(PaletteScoreTest, Scores) {
    // The word starts at position 80, but the score is 80 and not 140 - 80 = 60: the loss for
    // position stops at 60.
    const std::string far = std::string(79, 'x') + " word";
    struct Case {
        std::string group, label, query;
        // No value means no match, and one word that fails is enough, as in "save nothing". A
        // blank query matches with 0, so the two must be told apart.
        std::optional<int32_t> score;
    };
    // The search text is the group, a blank, then the label.
    const Case cases[] = {
        {"Scene", "Save scene as\u2026", "sc", 140},
        {"Tools", "Scale tool", "sc", 134},
        {"Window", "Script editor", "sc", 133},
        {"an scene", "", "scene", 137},
        {"abcscene", "", "scene", 97},
        {far, "", "word", 80},
        {"Scene", "Save scene", "SAVE SCENE", 134 + 140},
        {"Scene", "Save scene", "save nothing", std::nullopt},
        {"s" + std::string(30, '-') + "c", "", "sc", 1},
        {"sxc", "", "sc", 19},
        {"", "anything", "   ", 0},
        {"\u00c9t\u00e9", "", "\u00e9t\u00e9", 140},
        {"Stra\u00dfe", "", "STRASSE", std::nullopt},
        // The group's letters count as the label's do.
        {"Select entity", "Back alcove platform", "save", 20 - 19},
        // Ctrl+O's query names the group of the scene files, a blank after it: the files come before
        // the action "Open scene…", whose group comes first.
        {"Open scene", "courtyard.zerel", "Open scene ", 140 + 135},
        {"Scene", "Open scene\u2026", "Open scene ", 134 + 140},
    };
    // Widely scattered letters still match, but never score below 1, as the 30 dashes between s
    // and c show. Case is folded beyond ASCII, letter for letter: "É" finds "é", while "ß" does
    // not become "ss".
    for (const Case& c : cases)
        EXPECT_EQ(palette_score({c.group, c.label}, c.query), c.score)
            << c.group << " / " << c.label << " / " << c.query;
    // With an empty group the text is the label alone, with no blank in front: "scene" is at 4 in
    // "New scene" and at 5 in "Open scene".
    const std::vector<PaletteEntryText> entries = {
        {"", "Open scene"}, {"", "New scene"}, {"", "Open project"}, {"", "Save"}};
    std::vector<PaletteMatch> ranked = palette_ranked(entries, "scene");
    // Entries without a match are dropped, so "Open project" and "Save" are absent here. Each
    // index points into the list passed in, not into the ranking.
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].index, 1u);  // 136 beats 135
    EXPECT_EQ(ranked[1].index, 0u);
    // "sc" puts the scene entries above the tools and windows whose labels start with it.
    const std::vector<PaletteEntryText> tools = {
        {"Tools", "Scale tool"}, {"Window", "Script editor"}, {"Scene", "Save scene as\u2026"}};
    // The scores are 140 for the group name Scene, then 134 and 133 for labels that start at 6 and
    // 7.
    std::vector<PaletteMatch> by_group = palette_ranked(tools, "sc");
    ASSERT_EQ(by_group.size(), 3u);
    EXPECT_EQ(by_group[0].index, 2u);
    EXPECT_EQ(by_group[1].index, 0u);
    EXPECT_EQ(by_group[2].index, 1u);
    // Both labels start with "open" and score 140; equal scores keep the order of the input.
    std::vector<PaletteMatch> ties = palette_ranked(entries, "open");
    ASSERT_EQ(ties.size(), 2u);
    EXPECT_EQ(ties[0].index, 0u);
    EXPECT_EQ(ties[1].index, 2u);
}

TEST(ListBuildersTest, SmallBuilders) {
    // The repeated 4 gives one operation, at its first place. Each operation carries only the part
    // that was given, and an empty relative is still passed on.
    const uint32_t ids[] = {4, 7, 4};
    EXPECT_EQ(compact(JsonValue(update_batch_operations(ids, parse(R"({"patch":{"name":"a"}})")))),
              R"([{"id":4,"op":"update","patch":{"name":"a"}},{"id":7,"op":"update","patch":{"name":"a"}}])");
    EXPECT_EQ(compact(JsonValue(update_batch_operations(ids, parse(R"({"relative":{}})")))),
              R"([{"id":4,"op":"update","relative":{}},{"id":7,"op":"update","relative":{}}])");

    // The result follows the order of names, not that of the map, so spacing precedes count. The
    // seed is held back even when asked for, and a name without a value is skipped.
    JsonMap params = parse(R"({"count":3,"seed":9,"spacing":1})").as_object();
    const std::vector<std::string> names = {"seed", "spacing", "missing", "count"};
    std::vector<std::pair<std::string, JsonValue>> values = generator_param_values(names, params);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].first, "spacing");
    EXPECT_EQ(values[1].first, "count");

    // Only the generator's own fields pass, so name is left out. Params comes first although
    // frozen is ahead of it in the map.
    std::vector<std::pair<std::string, JsonValue>> fields =
        generator_patch_fields(parse(R"({"frozen":true,"name":"x","params":{}})"));
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].first, "params");
    EXPECT_EQ(fields[1].first, "frozen");
}

class SummaryTest : public editor::AppFixture {};

TEST_F(SummaryTest, SceneSummaryVersionDirtyAndPath) {
    Scene start = empty_scene();
    start.name = "Yard";
    (void)start.add_object(PrimitiveKind::Cube);
    save_scene(project / "Scenes" / "yard.zerel", start);
    std::unique_ptr<editor::EditorApp> app = make_app(project / "Scenes" / "yard.zerel");
    ASSERT_TRUE(app);
    JsonValue summary = scene_summary_json(*app);
    const JsonMap& fields = summary.as_object();
    std::vector<std::string> keys;
    for (const JsonMember& member : fields) keys.push_back(member.key);
    // The full key list is compared, so adding, renaming or removing a summary field has to be
    // matched here.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"atmosphere", "dirty", "effects", "exposure", "ground", "lighting",
                                        "name", "object_count", "path", "player_spawn", "post", "revision",
                                        "sun_direction", "sun_intensity", "version", "viewmodel"}));
    EXPECT_EQ(fields.find("name")->as_string(), "Yard");
    EXPECT_FALSE(fields.find("dirty")->as_bool());
    EXPECT_EQ(fields.find("object_count")->as_unsigned(), 1u);
    EXPECT_EQ(fields.find("path")->as_string(), app->scene_path.string());
    EXPECT_EQ(fields.find("revision")->as_unsigned(), app->revision);

    // Dirty follows from comparing contents, not from a flag: the scene is changed without a
    // command, and putting the value back clears it. The old value is stored because subtracting 1
    // again might not restore the same float.
    const float saved = app->scene.sun_intensity;
    app->scene.sun_intensity = saved + 1.0f;
    EXPECT_TRUE(scene_summary_json(*app).as_object().find("dirty")->as_bool());
    app->scene.sun_intensity = saved;
    EXPECT_FALSE(scene_summary_json(*app).as_object().find("dirty")->as_bool());
    // A NaN becomes null here too. Just the first component is compared, since the others come
    // from the scene's defaults.
    app->scene.sun_direction[0] = std::nanf("");
    EXPECT_EQ(compact(*scene_summary_json(*app).as_object().find("sun_direction")).substr(0, 6), "[null,");

    Scene versions = empty_scene();
    versions.version = 1;
    EXPECT_EQ(summary_version(versions), 1u);
    (void)versions.add_object(PrimitiveKind::Cube);
    (void)versions.add_object(PrimitiveKind::Cube);
    // A parent link needs at least version 2, so the summary reports 2 while the scene's own field
    // still says 1.
    versions.objects[1].parent = 1;
    EXPECT_EQ(summary_version(versions), 2u);
    // The link is removed so that the 3 can come only from the scene's own version, which is not
    // lowered to what the contents need.
    versions.objects[1].parent.reset();
    versions.version = 3;
    EXPECT_EQ(summary_version(versions), 3u);
}

}  // namespace
}  // namespace zerel

namespace zerel {
namespace {

TEST(ImportWarningsTest, FailedImportsAreLeftOut) {
    // A failed import leaves no entry, while one that succeeded without warnings keeps its path
    // with an empty list. The order of the outcomes is kept.
    std::vector<Result<ImportResult>> outcomes;
    outcomes.push_back(ImportResult{"Models/a.zerelasset", {"Texture t.png downscaled"}, std::nullopt});
    outcomes.push_back(Error("Reading b.glb"));
    outcomes.push_back(ImportResult{"Textures/c.png", {}, std::nullopt});
    EXPECT_EQ(command_testing::compact(JsonValue(import_warning_entries(outcomes))),
              R"([{"path":"Models/a.zerelasset","warnings":["Texture t.png downscaled"]},)"
              R"({"path":"Textures/c.png","warnings":[]}])");
}

TEST(LogEntriesTest, CursorFilterAndLimit) {
    std::deque<editor::ConsoleEntry> log;
    for (int i = 0; i < 4; ++i) log.push_back({fmt::format("line {}", i), std::nullopt, i % 2 == 1});
    // Ten entries were ever logged; the four held ones are 7..10.
    EXPECT_EQ(command_testing::compact(JsonValue(log_entries_json(log, 10, 0, false, 2))),
              R"([{"error":false,"id":7,"message":"line 0"},{"error":true,"id":8,"message":"line 1"}])");
    // The cursor is the last id already read, so 8 itself is left out; of 9 and 10, only 10 is an
    // error.
    EXPECT_EQ(command_testing::compact(JsonValue(log_entries_json(log, 10, 8, true, 100))),
              R"([{"error":true,"id":10,"message":"line 3"}])");
    // A cursor at the newest id has nothing after it.
    EXPECT_TRUE(log_entries_json(log, 10, 10, false, 100).empty());
    // When nothing was dropped, ids start at 4 - 4 + 1 = 1, which leaves 0 free to mean "from the
    // beginning".
    EXPECT_EQ(log_entries_json(log, 4, 0, false, 1).front().as_object().find("id")->as_unsigned(), 1u);
}

}  // namespace
}  // namespace zerel

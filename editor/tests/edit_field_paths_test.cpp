// Field paths: escapes, pointer lookups, differing and presence sets, the
// recorder, the difference walk and the writing of one change.
#include <gtest/gtest.h>

#include "core/json/json_value.h"
#include "core/json/json_writer.h"
#include "editor/edit/field_paths.h"
#include "editor/edit/json_diff.h"

namespace zerel {
namespace {

JsonValue json(std::string_view text) { return parse_json_text(text).value(); }

// An empty set gives an empty string, which lets the tables below write "no paths" as "".
std::string joined(const PathSet& set) {
    std::string out;
    for (const std::string& path : set) out += (out.empty() ? "" : " ") + path;
    return out;
}

TEST(FieldPaths, EscapesAndLookups) {
    // The tilde has to be escaped before the slash. The other way round, the tilde of a fresh "~1"
    // would be escaped again and "a/b" would end as "a~01b".
    EXPECT_EQ(escape_path_key("a/~b"), "a~1~0b");
    EXPECT_EQ(escape_path_key("~"), "~0");
    EXPECT_EQ(unescape_path_segment("a~1~0b"), "a/~b");
    // Decoding needs the reverse order: "~01" is an escaped tilde followed by 1. Replacing "~0"
    // first would produce "~1" and then wrongly turn that into a slash.
    EXPECT_EQ(unescape_path_segment("~01"), "~1");
    EXPECT_EQ(child_path("/p", "x/y~z"), "/p/x~1y~0z");

    const JsonValue doc = json(R"({"material":{"uv_rect":[0,1,2,3]},"a/b":5,"~":6,"":7})");
    // The empty pointer means the document itself, while "/" names the member with the empty key.
    // Array indices must be in range and without leading zeros, "-" finds nothing, and neither
    // does a step into a number or a pointer without its first slash.
    const std::pair<std::string, std::string> cases[] = {
        {"", "whole"},
        {"/material/uv_rect/3", "3"},
        {"/a~1b", "5"},
        {"/~0", "6"},
        {"/", "7"},
        {"/material/uv_rect/03", "none"},
        {"/material/uv_rect/4", "none"},
        {"/material/uv_rect/-", "none"},
        {"/material/x", "none"},
        {"material", "none"},
        {"/a~1b/c", "none"},
    };
    for (const auto& [pointer, expected] : cases) {
        const JsonValue* found = resolve_json_pointer(doc, pointer);
        // Comparing addresses shows that the empty pointer yields the document itself and not some
        // equal value.
        const std::string got = found == nullptr ? "none"
                                : found == &doc  ? "whole"
                                                 : json_to_compact_text(*found);
        EXPECT_EQ(got, expected) << pointer;
    }
}

TEST(FieldPaths, SelectionDiffersAt) {
    EXPECT_FALSE(selection_differs_at(PathSet{}, "/material"));
    // One stored path marks itself and its ancestors, up to the empty root path, as differing. It
    // says nothing about paths below it or about siblings.
    const PathSet set = {"/material/opacity"};
    const std::pair<std::string, bool> cases[] = {
        {"/material", true},   {"/material/opacity", true}, {"/material/opacity/x", false},
        {"/materials", false}, {"/material/color", false},  {"", true},
    };
    for (const auto& [path, differs] : cases) EXPECT_EQ(selection_differs_at(set, path), differs) << path;
    // Both entries start with the text "/material" but continue without a slash, so a plain prefix
    // comparison would wrongly report a difference.
    EXPECT_FALSE(selection_differs_at(PathSet{"/materials", "/material_x"}, "/material"));
}

TEST(FieldPaths, DifferingAndPresenceSets) {
    struct Case {
        std::string a;
        std::string b;
        std::string differing;
        std::string presence;
    };
    // A path enters the presence set when one side lacks the value or holds null, and it is then
    // in the differing set too. The walk stops there: a missing decal gives "/decal", not
    // "/decal/layers". Arrays of equal length are compared by element, giving "/v/1", while a
    // change of length reports the whole array. The numbers 1 and 1.0 count as different.
    const Case cases[] = {
        {R"({"x":1,"y":[1,2]})", R"({"x":1,"y":[1,2]})", "", ""},
        {R"({"decal":{"layers":1}})", R"({})", "/decal", "/decal"},
        {R"({})", R"({"decal":{"layers":1}})", "/decal", "/decal"},
        {R"({"v":null})", R"({"v":3})", "/v", "/v"},
        {R"({"v":1})", R"({"v":2})", "/v", ""},
        {R"({"v":1})", R"({"v":1.0})", "/v", ""},
        {R"({"v":[1,2]})", R"({"v":[1,3]})", "/v/1", ""},
        {R"({"v":[1,2]})", R"({"v":[1,2,3]})", "/v", ""},
        {R"({"a/b":1,"~":2})", R"({"a/b":3,"~":4})", "/a~1b /~0", ""},
    };
    for (const Case& c : cases) {
        PathSet differing;
        PathSet presence;
        diff_json_paths(differing, presence, json(c.a), json(c.b), "");
        EXPECT_EQ(joined(differing), c.differing) << c.a << " " << c.b;
        EXPECT_EQ(joined(presence), c.presence) << c.a << " " << c.b;
    }
}

TEST(FieldPaths, RecorderKeepsOrderAndRepeats) {
    const PathSet differing = {"/material/back_face_culling"};
    // The recorder keeps a pointer to the differing set, so that set must outlive it. One recorded
    // path is in the set and the other is not, and both are kept.
    FieldEditRecorder recorder{&differing, {}};
    record_edited_path(recorder, "/material/back_face_culling");
    record_edited_path(recorder, "/primitive");
    record_edited_path(recorder, "/material/back_face_culling");
    EXPECT_EQ(recorder.edits, (std::vector<std::string>{"/material/back_face_culling", "/primitive",
                                                        "/material/back_face_culling"}));
}

// Turns a list of changes into one line to compare: "/b/c=3" for a new value, "/light=removed" for
// a change without one, and a final "+" when the change adds a component.
std::string describe(const std::vector<FieldChange>& changes) {
    std::string out;
    for (const FieldChange& c : changes) {
        if (!out.empty()) out += "; ";
        out += c.path + "=" + (c.value ? json_to_compact_text(*c.value) : "removed") +
               (c.adds_component ? "+" : "");
    }
    return out;
}

TEST(JsonDifferenceWalk, ChangesInVisitingOrder) {
    struct Case {
        std::string old_value;  // empty: absent
        std::string new_value;
        std::string path;
        std::string changes;
    };
    // Changes come in key order, so "/a/z" precedes "/b" although b is written first. An object
    // that appears where there was nothing or null is marked as an added component, but a key that
    // appears holding null is not. Arrays of a new length and values of a new kind are replaced
    // whole.
    const Case cases[] = {
        {R"({"a":1})", R"({"a":1})", "", ""},
        {R"({"a":1,"b":{"c":2}})", R"({"a":1,"b":{"c":3},"d":null})", "", "/b/c=3; /d=null"},
        {R"({"light":null})", R"({"light":{"enabled":true}})", "", R"(/light={"enabled":true}+)"},
        {R"({})", R"({"light":{"enabled":true}})", "", R"(/light={"enabled":true}+)"},
        {R"({"light":{"enabled":true}})", R"({})", "", "/light=removed"},
        {R"({"x/y~z":1})", R"({"x/y~z":2})", "", "/x~1y~0z=2"},
        {"[1,2]", "[1,3]", "/p", "/p/1=3"},
        {"[1,2]", "[1,2,3]", "/p", "/p=[1,2,3]"},
        {R"({"o":{"k":1}})", R"({"o":5})", "", "/o=5"},
        {R"({"b":1,"a":{"z":1}})", R"({"b":2,"a":{"z":2},"c":{}})", "", "/a/z=2; /b=2; /c={}+"},
        {"", "{}", "/n", "/n={}+"},
        {"1", "", "/n", "/n=removed"},
    };
    for (const Case& c : cases) {
        // A null pointer stands for an absent value, which is not the same as a JSON null; the
        // optionals keep the parsed values alive while the walk reads them.
        const std::optional<JsonValue> old_value =
            c.old_value.empty() ? std::nullopt : std::optional(json(c.old_value));
        const std::optional<JsonValue> new_value =
            c.new_value.empty() ? std::nullopt : std::optional(json(c.new_value));
        std::vector<FieldChange> out;
        diff_json_values(old_value ? &*old_value : nullptr, new_value ? &*new_value : nullptr, c.path, out);
        EXPECT_EQ(describe(out), c.changes) << c.old_value << " -> " << c.new_value;
    }
}

TEST(JsonDifferenceWalk, WritingOneChange) {
    const std::string entity = R"({"name":"A","light":{"kind":"Point"},"transform":{"position":[1,2,3]},)"
                               R"("mesh":{"path":"m"},"generator":{"op":"x"},"a/b":1})";
    struct Case {
        FieldChange change;
        std::string result;  // the entity afterwards, or the error
    };
    // Builds the expected text by replacing one piece of the entity as the writer prints it, so
    // `from` must occur there; a miss makes replace throw. Two empty strings return the entity
    // unchanged, which is how the table says that a change has no effect.
    const auto entity_with = [&](std::string_view from, std::string_view to) {
        std::string text = json_to_compact_text(json(entity));
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Many changes that do not fit are skipped and still report success: an index past the end,
    // "-", removal of an array element, a missing parent or a step into a string. An added
    // component does not overwrite one that is present, so "/light" stays "Point" with the flag
    // set and becomes "Spot" without it. The mesh path and the removal of a generator are left
    // alone as well. An error is returned for a path that is empty or lacks its first slash.
    const Case cases[] = {
        {{"/name", JsonValue("B"), false}, entity_with(R"("name":"A")", R"("name":"B")")},
        {{"/transform/position/1", JsonValue(9), false}, entity_with("[1,2,3]", "[1,9,3]")},
        {{"/transform/position/+1", JsonValue(9), false}, entity_with("[1,2,3]", "[1,9,3]")},
        {{"/transform/position/3", JsonValue(9), false}, entity_with("", "")},
        {{"/transform/position/-", JsonValue(9), false}, entity_with("", "")},
        {{"/transform/position/1", std::nullopt, false}, entity_with("", "")},
        {{"/light", json(R"({"kind":"Spot"})"), true}, entity_with("", "")},
        {{"/light", json(R"({"kind":"Spot"})"), false}, entity_with(R"("Point")", R"("Spot")")},
        {{"/light", std::nullopt, false}, entity_with(R"("light":{"kind":"Point"},)", "")},
        {{"/audio", json("{}"), true}, entity_with(R"("a/b":1)", R"("a/b":1,"audio":{})")},
        {{"/a~1b", JsonValue(2), false}, entity_with(R"("a/b":1)", R"("a/b":2)")},
        {{"/mesh/path", JsonValue("n"), false}, entity_with("", "")},
        {{"/generator", std::nullopt, false}, entity_with("", "")},
        {{"/missing/x", JsonValue(1), false}, entity_with("", "")},
        {{"/name/x", JsonValue(1), false}, entity_with("", "")},
        {{"name", JsonValue(1), false}, "Invalid field path"},
        {{"", JsonValue(1), false}, "Invalid field path"},
    };
    for (const Case& c : cases) {
        // Parsed anew for each case, since the change is applied in place and would otherwise
        // carry over into the next row.
        JsonValue value = json(entity);
        const Status status = apply_field_change(value, c.change);
        EXPECT_EQ(status.ok() ? json_to_compact_text(value) : status.error().message(), c.result)
            << c.change.path;
    }
}

}  // namespace
}  // namespace zerel

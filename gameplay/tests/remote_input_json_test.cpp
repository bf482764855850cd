// Remote input requests read from their JSON arguments, and the JSON answer.
#include "gameplay/remote_input_json.h"

#include <gtest/gtest.h>

namespace zerel {
namespace {

// Checks how remote input requests are read from JSON and how the mailbox treats them. The first
// two tests feed tables of JSON texts through this helper into read_remote_input_request, one
// table for requests that are accepted and one for looks that are refused with an exact message.
// The last test submits such JSON to a GameplayInput and then takes the queued input as a step
// would, with the clock held at five seconds throughout.
JsonValue json(std::string_view text) {
    Result<JsonValue> value = parse_json_text(text);
    // EXPECT rather than ASSERT, because a fatal assertion cannot stand in a function that returns
    // a value. A text that does not parse is reported and the caller goes on with a default value.
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? *value : JsonValue();
}

TEST(RemoteInputRequestJson, Members) {
    using Keys = std::vector<std::optional<std::string>>;
    struct Case {
        const char* arguments;
        // A missing list and an empty one are told apart: {} gives nullopt, [] gives an empty
        // vector.
        std::optional<Keys> keys;
        std::optional<std::array<float, 2>> look;
        bool jump;
        std::optional<int64_t> duration_ms;
    };
    // A key entry that is not a string keeps its place as nullopt, and an unknown name passes
    // through. A wrongly typed jump or duration_ms, such as 1 or 2.5, reads as if it were absent,
    // while -3 is kept unchanged.
    const Case cases[] = {
        {R"({"keys": ["W", 5, "Nope"], "look": [1, -2.5], "jump": true, "duration_ms": 500})",
         Keys{"W", std::nullopt, "Nope"}, std::array<float, 2>{1, -2.5f}, true, 500},
        {"{}", std::nullopt, std::nullopt, false, std::nullopt},
        {R"({"keys": [], "jump": false, "duration_ms": -3})", Keys{}, std::nullopt, false, -3},
        {R"({"duration_ms": 2.5, "jump": 1})", std::nullopt, std::nullopt, false, std::nullopt},
        {R"({"duration_ms": 0, "look": [0.1, 10000]})", std::nullopt, std::array<float, 2>{0.1f, 10000},
         false, 0},
    };
    for (const Case& c : cases) {
        Result<RemoteInputRequest> request = read_remote_input_request(json(c.arguments));
        ASSERT_TRUE(request.ok()) << c.arguments << ": " << request.error().one_line();
        EXPECT_EQ(request->keys, c.keys) << c.arguments;
        EXPECT_EQ(request->look, c.look) << c.arguments;
        EXPECT_EQ(request->jump, c.jump) << c.arguments;
        EXPECT_EQ(request->duration_ms, c.duration_ms) << c.arguments;
    }
}

TEST(RemoteInputRequestJson, MalformedLook) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {R"({"look": "left"})", R"(invalid type: string "left", expected an array of length 2)"},
        {R"({"look": {"x": 1}})", "invalid type: map, expected an array of length 2"},
        {R"({"look": [1]})", "invalid length 1, expected an array of length 2"},
        {R"({"look": [1, 2, 3]})", "invalid length 3, expected an array of length 2"},
        {R"({"look": [1, true]})", "invalid type: boolean `true`, expected f32"},
        {R"({"look": [null, 1]})", "invalid type: null, expected f32"},
    };
    for (const Case& c : cases) {
        Result<RemoteInputRequest> request = read_remote_input_request(json(c.arguments));
        ASSERT_FALSE(request.ok()) << c.arguments;
        EXPECT_EQ(request.error().one_line(), c.message) << c.arguments;
    }
}

TEST(RemoteInputRequestJson, SubmittedThroughTheMailbox) {
    InputTime now{std::chrono::seconds(5)};
    GameplayInput mailbox([&] { return now; });
    // A malformed look is refused before the play state is looked at.
    Result<JsonValue> refused = mailbox.submit_remote(json(R"({"look": [1]})"), now);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().one_line(), "invalid length 1, expected an array of length 2");
    refused = mailbox.submit_remote(json(R"({"keys": ["W"]})"), now);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().one_line(), "Gameplay input requires active play mode");

    mailbox.begin_session(1, true);
    // No duration is given, so the answer reports 100. The id is 1 because the two refusals above
    // used none up.
    Result<JsonValue> answer = mailbox.submit_remote(json(R"({"keys": ["W"]})"), now);
    ASSERT_TRUE(answer.ok()) << answer.error().one_line();
    EXPECT_EQ(*answer, json(R"({"accepted": true, "duration_ms": 100, "input_id": 1})"));
    answer = mailbox.submit_remote(json(R"({"look": [5, 0], "duration_ms": 0})"), now);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, json(R"({"accepted": true, "duration_ms": 0, "input_id": 2})"));

    HeldInput held;
    StepInput input = mailbox.take(InputReader::Step, held, now);
    // One take returns both requests in order of submission; the look-only one has a trace too.
    ASSERT_EQ(input.traces.size(), 2u);
    EXPECT_TRUE(input.traces[0].applied_by_step);
    EXPECT_FALSE(input.traces[1].applied_by_step);  // look only, no keys, no jump
    // W held, then released by the zero-length request.
    EXPECT_NE(input.pressed, KeySet{});
    EXPECT_EQ(input.pressed, input.released);
}

}  // namespace
}  // namespace zerel

// The NGX bridge against a fake runtime: init counts, list buffers, feature life and the evaluation record.
#include <gtest/gtest.h>

#include <cstddef>

#include "render/tests/ngx_fake.h"

namespace zerel {
namespace {

using test::BoundNgxFake;
using test::NgxFake;

// The fake runtime never follows this pointer, so an arbitrary non-null value will do. The tests
// use it as the key for ngx_bridge_init_count.
void* const kDevice = reinterpret_cast<void*>(0x1000);

// Starts from a null context, so a caller that gets null back knows the bridge handed nothing out.
// The result code is copied to code when the caller asks for it, as the failure cases do.
NgxBridgeContext* init(void* device = kDevice, NgxResult* code = nullptr) {
    NgxBridgeContext* context = nullptr;
    const NgxResult result =
        ngx_bridge_init(nullptr, nullptr, device, nullptr, nullptr, u"/rt", u"/data", &context);
    if (code) *code = result;
    return context;
}

// The runtime starts with the first context on a device and stops with the last one. The count
// goes 2, 1, 0, and the single shutdown comes at 0; a shutdown at the first destroy would pull the
// runtime from under the second context.
TEST(NgxBridge, TwoContextsShareOneInitialisation) {
    BoundNgxFake fake;
    NgxBridgeContext* first = init();
    NgxBridgeContext* second = init();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(fake.inits, 1);
    EXPECT_EQ(ngx_bridge_init_count(kDevice), 2);
    ngx_bridge_destroy(first);
    EXPECT_EQ(fake.shutdowns, 0);
    EXPECT_EQ(ngx_bridge_init_count(kDevice), 1);
    ngx_bridge_destroy(second);
    EXPECT_EQ(fake.shutdowns, 1);
    EXPECT_EQ(ngx_bridge_init_count(kDevice), 0);
}

// Each case breaks one stage of initialisation and expects that stage's own code back. An init
// that succeeded must be undone when a later stage fails, hence one shutdown; an init that failed
// has nothing to undo, hence none. In the first case both calls succeed and the zero availability
// answer alone becomes 0xBAD00001.
TEST(NgxBridge, FailuresLeaveNoContextAndNoCount) {
    struct Case {
        const char* what;
        NgxResult init_code, capability_code;
        int32_t available;
        NgxResult expected;
        int shutdowns;
    };
    const Case cases[] = {
        {"denoising not available", 1, 1, 0, 0xBAD00001u, 1},
        {"first initialisation fails", 0xBAD00009u, 1, 1, 0xBAD00009u, 0},
        {"capability query fails", 1, 0xBAD00003u, 1, 0xBAD00003u, 1},
    };
    for (const Case& c : cases) {
        // A new fake per case restarts the shutdown counter at zero and unbinds the previous
        // case's operations.
        BoundNgxFake fake;
        fake.init_code = c.init_code;
        fake.capability_code = c.capability_code;
        fake.available = c.available;
        NgxResult code = 0;
        EXPECT_EQ(init(kDevice, &code), nullptr) << c.what;
        EXPECT_EQ(code, c.expected) << c.what;
        EXPECT_EQ(ngx_bridge_init_count(kDevice), 0) << c.what;
        EXPECT_EQ(fake.shutdowns, c.shutdowns) << c.what;
    }
}

TEST(NgxBridge, ExtensionListFitsExactlyAndNotOneByteLess) {
    BoundNgxFake fake;
    fake.instance_names = {NgxFake::name("VK_KHR_a"), NgxFake::name("VK_EXT_bb")};
    // "VK_KHR_a" is 8 bytes and "VK_EXT_bb" 9, each with its own NUL, and one more NUL closes the
    // list: 20 bytes in all. A 19-byte buffer is refused.
    const uint32_t exact = 8 + 1 + 9 + 1 + 1;
    char list[64];
    // The buffer is filled with 'x' so that a NUL found later must have been written by the
    // bridge.
    std::memset(list, 'x', sizeof list);
    EXPECT_EQ(ngx_bridge_instance_extensions(u"/rt", u"/data", list, exact), 1u);
    EXPECT_EQ(std::string(list, exact), std::string("VK_KHR_a\0VK_EXT_bb\0\0", exact));
    EXPECT_EQ(ngx_bridge_instance_extensions(u"/rt", u"/data", list, exact - 1), 0xBAD00005u);

    fake.instance_names.clear();
    std::memset(list, 'x', sizeof list);
    // The size expression comes to 64, the length of list. An empty list still needs its closing
    // NUL, or the reader would run into the old bytes.
    EXPECT_EQ(ngx_bridge_instance_extensions(u"/rt", u"/data", list, 4096 > 64 ? 64 : 4096), 1u);
    EXPECT_EQ(list[0], '\0');
}

TEST(NgxBridge, DeviceRequirementsReportTheSupportCode) {
    BoundNgxFake fake;
    fake.support_code = 7;
    fake.device_names = {NgxFake::name("VK_NVX_binary_import")};
    char list[4096] = {};
    // Starting at -1 makes the 7 below prove that the bridge wrote the code. The call itself still
    // returns 1: a non-zero support code is an answer for the caller to judge and does not fail
    // the query.
    int32_t support = -1;
    EXPECT_EQ(ngx_bridge_device_requirements(nullptr, nullptr, u"/rt", u"/d", list, sizeof list, &support),
              1u);
    EXPECT_EQ(support, 7);
    EXPECT_STREQ(list, "VK_NVX_binary_import");
}

TEST(NgxBridge, FeatureLifeAndNullContexts) {
    BoundNgxFake fake;
    // Releasing or destroying a null context is accepted, so clean-up code need not test for one.
    EXPECT_EQ(ngx_bridge_release_feature(nullptr), 1u);
    ngx_bridge_destroy(nullptr);
    NgxBridgeContext* context = init();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(ngx_bridge_create_feature(context, nullptr, 640, 360), 1u);
    EXPECT_EQ(fake.numbers["OutWidth"], 640);
    EXPECT_EQ(fake.numbers["DLSS.Feature.Create.Flags"], 67);
    // A context holds one feature at a time. The second creation is refused inside the bridge,
    // which is why the fake has still seen a single call.
    EXPECT_EQ(ngx_bridge_create_feature(context, nullptr, 640, 360), 0xBAD00005u);
    EXPECT_EQ(fake.calls.size(), 1u);
    fake.release_code = 0xBAD00004u;
    EXPECT_EQ(ngx_bridge_release_feature(context), 0xBAD00004u);
    // A failed release still clears the feature, so a new one may be created.
    EXPECT_EQ(ngx_bridge_create_feature(context, nullptr, 320, 200), 1u);
    // Destroying the context releases the live feature, frees the parameters and shuts the runtime
    // down. The two releases are the failed one above and this one.
    ngx_bridge_destroy(context);
    EXPECT_EQ(fake.releases, 2);
    EXPECT_EQ(fake.destroyed_parameters, 1);
    EXPECT_EQ(fake.shutdowns, 1);
}

TEST(NgxBridge, EvaluationRecordLayoutAndParameters) {
    // These numbers pin the record's memory layout, which callers that fill it by offset depend
    // on. The output resource at 224 sits seven 32-byte steps from the start; adding or reordering
    // a field moves the later offsets.
    EXPECT_EQ(sizeof(NgxBridgeEvalInputs), 400u);
    EXPECT_EQ(offsetof(NgxBridgeEvalInputs, depth), 32u);
    EXPECT_EQ(offsetof(NgxBridgeEvalInputs, output), 224u);
    EXPECT_EQ(offsetof(NgxBridgeEvalInputs, view_to_clip), 320u);
    EXPECT_EQ(offsetof(NgxBridgeEvalInputs, frame_time_ms), 392u);
    EXPECT_EQ(offsetof(NgxBridgeEvalInputs, reset), 396u);

    BoundNgxFake fake;
    NgxBridgeContext* context = init();
    ASSERT_EQ(ngx_bridge_create_feature(context, nullptr, 8, 4), 1u);
    NgxBridgeEvalInputs in{};
    in.color = {11, 12, 97, 8, 4, 0};
    in.output = {81, 82, 97, 8, 4, 0};
    in.jitter_x = -0.25f;
    in.frame_time_ms = 16.0f;
    in.reset = 1;
    EXPECT_EQ(ngx_bridge_evaluate(context, nullptr, &in), 1u);
    // The fake copies just the Color and Output resources, in the order they are set, so entry 0
    // is the input and entry 1 the output, the one marked writable.
    ASSERT_EQ(fake.resources.size(), 2u);
    EXPECT_EQ(fake.resources[0].view, 12u);
    EXPECT_EQ(fake.resources[0].read_write, 0u);
    EXPECT_EQ(fake.resources[1].image, 81u);
    EXPECT_EQ(fake.resources[1].read_write, 1u);
    // -0.25 has an exact float value, so it can be compared with the stored double without a
    // tolerance.
    EXPECT_EQ(fake.numbers["Jitter.Offset.X"], -0.25);
    EXPECT_EQ(fake.numbers["Reset"], 1);
    EXPECT_EQ(fake.numbers["DLSS.Render.Subrect.Dimensions.Width"], 8);
    EXPECT_EQ(fake.numbers["DLSS.Output.Subrect.Base.Y"], 0);
    EXPECT_EQ(fake.pointers["GBuffer.Roughness"], nullptr);
    EXPECT_NE(fake.pointers["GBuffer.Normals"], nullptr);
    ngx_bridge_destroy(context);
}

// No fake is bound here, and the destructor of BoundNgxFake unbinds after each earlier test, so
// this passes in whatever order the tests run.
TEST(NgxBridge, WithoutARuntimeEveryCallFails) {
    NgxBridgeContext* context = nullptr;
    EXPECT_TRUE(ngx_bridge_failed(
        ngx_bridge_init(nullptr, nullptr, kDevice, nullptr, nullptr, u"/", u"/", &context)));
    EXPECT_EQ(context, nullptr);
}

}  // namespace
}  // namespace zerel

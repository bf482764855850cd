// Reloading project generators and rerunning their nodes after builds.
#include "editor/command/regeneration.h"

#include <fmt/format.h>

#include "editor/app/editor_app.h"
#include "editor/app/generator_loading.h"
#include "editor/command/command_helpers.h"
#include "editor/command/generator_results.h"
#include "editor/command/generator_runs.h"
#include "editor/command/query_builders.h"

namespace zerel {

namespace {

// Finishes the background load of the generator list and reruns nodes that are out of date.
// poll_generator_list waits for the result, clears the pending load and reports failure or the
// names; if the load asked for it, rerun_out_of_date_nodes starts one job for all requests, or
// none when the list is empty.
void rerun_out_of_date_nodes(EditorApp& app) {
    JsonArray requests = project_generator_requests(app.scene);
    if (requests.empty()) return;
    const size_t count = requests.size();
    const uint64_t job = start_generator_job(app, std::move(requests), "regenerate");
    app.push_notification(
        fmt::format("Regenerating {} project generator nodes after the build (job {})", count, job), false);
}

}  // namespace

void poll_generator_list(EditorApp& app) {
    if (!app.generator_list_load) return;
    Received<Result<std::vector<std::string>>> received = app.generator_list_load->receiver.try_receive();
    // No result yet means trying again at the next poll; a disconnected sender can never deliver,
    // so it goes on to the failure below.
    if (!received && received.error() != ReceiveError::Disconnected) return;
    // Moved out before the slot is cleared, as build_job and regenerate are still needed.
    const GeneratorListLoad load = std::move(*app.generator_list_load);
    app.generator_list_load.reset();
    if (!received) {
        fail_generator_loading(app, std::string(kGeneratorThreadLost), load.build_job);
        return;
    }
    if (!received->ok()) {
        fail_generator_loading(app, received->error().one_line(), load.build_job);
        return;
    }
    const std::vector<std::string>& names = received->value();
    app.push_notification(
        fmt::format("Project generators: {}",
                    names.empty() ? std::string("none") : fmt::format("{}", fmt::join(names, ", "))),
        false);
    if (load.regenerate) rerun_out_of_date_nodes(app);
}

}  // namespace zerel

// Answering a queued tool call.
#include "editor/remote/remote_request.h"

namespace zerel {

void RemoteRequest::respond(RemoteRequest request, Result<JsonValue> outcome) {
    ToolReply reply =
        outcome.ok() ? ToolReply(std::move(outcome).value()) : ToolReply(outcome.error().one_line());
    (void)request.reply.try_send(std::move(reply));
}

}  // namespace zerel

// The worker's frame records as the profiler window and the profile document read them.
#pragma once

#include <vector>

#include "editor/profiler/frame_record.h"
#include "editor/worker/worker_records.h"

namespace zerel::editor::worker {

// Copies the history under its lock, oldest first.
std::vector<editor::FrameRecord> profiler_records(ProfileHistory& history);

}  // namespace zerel::editor::worker

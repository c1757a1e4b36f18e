// PosixProcessRunner: the Linux ProcessRunner, on posix_spawn. Piped streams are served in one
// poll loop (no deadlock however much the child writes before reading); only the direct child is
// waited for, and killed at its time limit. SIGPIPE is blocked on the calling thread while it
// runs. Thread-safe.
#pragma once

#include "platform/process.h"

namespace tovra::platform {

class PosixProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessOutput> run(const ProcessSpec& spec) override;
};

}  // namespace tovra::platform

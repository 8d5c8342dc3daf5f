#pragma once
// What a batched computation reports to as it finishes units of work. The
// engine does not know about logging; the binding passes a ticker.

namespace tarnio {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Called once per finished unit, from any worker thread.
    virtual void tick() = 0;
};

}  // namespace tarnio

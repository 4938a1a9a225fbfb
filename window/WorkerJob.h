// A computation on a worker thread that a page of the window starts, cancels
// or waits for, and hears of once it has ended, on the window's thread. The
// work reads Cancel and reports Done of Total as it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class QThread;

class TWorkerJob {
public:
    std::atomic<bool> Cancel{false};
    std::atomic<std::int64_t> Done{0}, Total{0};

    TWorkerJob() = default;
    TWorkerJob(const TWorkerJob&) = delete;
    TWorkerJob& operator=(const TWorkerJob&) = delete;
    virtual ~TWorkerJob();  // waits for the work to end

    // Runs `work` on a thread of its own; once it has ended, `ended` runs on
    // `context`'s thread with the job, unless the job is gone by then (a job
    // waited for or cancelled is handled by whoever waited).
    static void Start(const std::shared_ptr<TWorkerJob>& job, QObject* context, std::function<void()> work,
                      std::function<void(const std::shared_ptr<TWorkerJob>&)> ended);
    void Wait();  // until the work has ended

private:
    QThread* Thread = nullptr;  // owned
};

#include "window/WorkerJob.h"

#include <QObject>
#include <QThread>

TWorkerJob::~TWorkerJob() {
    Wait();
    delete Thread;
}

void TWorkerJob::Start(const std::shared_ptr<TWorkerJob>& job, QObject* context, std::function<void()> work,
                       std::function<void(const std::shared_ptr<TWorkerJob>&)> ended) {
    job->Thread = QThread::create(std::move(work));
    // The thread's end reaches the window's thread; the functor holds no
    // reference to the job, so that dropping it is what cancels the report.
    QObject::connect(job->Thread, &QThread::finished, context,
                     [weak = std::weak_ptr<TWorkerJob>(job), ended = std::move(ended)] {
                         if (const std::shared_ptr<TWorkerJob> finished = weak.lock()) ended(finished);
                     });
    job->Thread->start();
}

void TWorkerJob::Wait() {
    if (Thread != nullptr) Thread->wait();
}

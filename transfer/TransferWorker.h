#pragma once

// The shell a device transfer worker runs its jobs in, one job at a time: the busy flag a new
// job claims, the job handed to a worker thread that runs only while there is a job (an accepted
// job starts it, and it ends when it finds no next one), the cancel request, the pacing settings
// each job takes a copy of, the status text, the wake-up the worker waits on, the result handed
// back to the message thread, and the backup folder, found at the first job. The thread and the
// result's way back to the message thread are made at the first job too: a worker that never
// runs one costs neither.
//
// Threads: construction, claim, accept, release, refuse, setTiming, the stopping steps and the result
// delivery (onResult) run on the message thread; runJob and the waits run on the worker thread;
// status, setStatus, busy, cancel and wake may be called on any thread.

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kestrova::tamberlin
{

template <typename Job, typename Result, typename Timing> class TransferWorker
{
public:
    // When busy() is cleared around the delivery of a result: after onResult has returned (no
    // new job can be claimed from inside it), or before onResult is called (it may claim the
    // next job at once; a delivery that finds no result then leaves busy set).
    enum class BusyClears
    {
        afterDelivery,
        beforeDelivery
    };

    struct Setup
    {
        juce::String threadName;
        juce::String initialStatus;
        juce::String startFailure; // the status when no thread could be started for a job
        BusyClears busyClears = BusyClears::afterDelivery;
        juce::File givenBackupFolder;                    // used as it is unless empty
        std::function<juce::File()> defaultBackupFolder; // the folder for an empty one
    };

    explicit TransferWorker(Setup setupToUse) : setup(std::move(setupToUse)), statusText(setup.initialStatus) {}

    ~TransferWorker() { stop(); }

    // Worker thread: runs one job and returns its result, whose message becomes the status.
    std::function<Result(const Job&)> runJob;
    // Message thread: each finished job's result.
    std::function<void(Result)> onResult;

    // Takes busy for a new job; false when a job holds it already.
    bool claim() noexcept { return !busyFlag.exchange(true); }
    // Gives back a claim that leads to no job.
    void release() noexcept { busyFlag.store(false); }
    // Gives back a claim that leads to no job, with the refusal as the status.
    void refuse(const juce::String& refusal)
    {
        release();
        setStatus(refusal);
    }

    // After claim: finds the backup folder, clears the cancel request, hands the job to the
    // worker with status as the status text and starts a thread for it unless the running one
    // takes it. False, with busy cleared and the start failure as the status, when no thread
    // could be started.
    bool accept(Job next, const juce::String& acceptedStatus)
    {
        // Found here, before the worker that writes backups into it runs.
        backupDirectory();
        cancelFlag.store(false);
        bool start = false;
        {
            const juce::ScopedLock scoped(lock);
            job = std::move(next);
            statusText = acceptedStatus;
            start = !workerTakesJobs || shouldStop();
        }
        if (start && !startWorker())
        {
            {
                const juce::ScopedLock scoped(lock);
                job.reset();
                statusText = setup.startFailure;
            }
            busyFlag.store(false);
            return false;
        }
        wake();
        return true;
    }

    // Any thread.
    bool busy() const noexcept { return busyFlag.load(); }
    // Any thread.
    juce::String status() const
    {
        const juce::ScopedLock scoped(lock);
        return statusText;
    }
    // Any thread.
    void setStatus(const juce::String& text)
    {
        const juce::ScopedLock scoped(lock);
        statusText = text;
    }

    // Takes effect from the next job.
    void setTiming(const Timing& timing)
    {
        const juce::ScopedLock scoped(lock);
        pace = timing;
    }
    // Worker thread: the copy of the pacing the running job took.
    const Timing& timing() const noexcept { return active; }

    // Any thread: asks the running job to stop, or an accepted one as soon as it looks, and
    // wakes the worker. The next accepted job clears it.
    void cancel()
    {
        cancelFlag.store(true);
        wake();
    }
    // Any thread.
    bool cancelRequested() const noexcept { return cancelFlag.load(); }
    // Worker thread: the thread was told to end.
    bool shouldStop() const
    {
        const auto* thread = runner.load(std::memory_order_acquire);
        return thread != nullptr && thread->threadShouldExit();
    }

    // Any thread: ends the worker's current wait early.
    void wake() { wakeEvent.signal(); }
    // Worker thread: waits up to ms milliseconds for a wake-up; true when woken.
    bool waitForWake(int ms) { return wakeEvent.wait(ms); }
    // Worker thread: forgets a wake-up left over from before, so the next wait runs its time.
    void clearWake() { wakeEvent.reset(); }

    // The two steps of stopping the worker, for an owner that stops many threads together: the
    // first tells the thread to end (a running job ends as canceled) and returns at once, the
    // second waits until it has ended. A later job starts the thread again.
    void signalThreadToEnd()
    {
        cancelFlag.store(true);
        if (auto* thread = runner.load(std::memory_order_acquire))
            thread->signalThreadShouldExit();
        wake();
    }
    void joinThread()
    {
        if (auto* thread = runner.load(std::memory_order_acquire))
            thread->stopThread(-1);
    }
    // Whether the worker thread runs now. Any thread.
    bool workerRunning() const noexcept
    {
        const auto* thread = runner.load(std::memory_order_acquire);
        return thread != nullptr && thread->isThreadRunning();
    }
    // Both steps, then drops the result still waiting to be delivered: nothing is delivered
    // afterwards.
    void stop()
    {
        signalThreadToEnd();
        joinThread();
        if (auto* thread = runner.load(std::memory_order_acquire))
            thread->cancelPendingUpdate();
    }

    // The folder backups go to, found the first time a job or this call needs it. The worker
    // thread calls it only during a job, when it was found already.
    const juce::File& backupDirectory()
    {
        if (!backupFolder.has_value())
            backupFolder = setup.givenBackupFolder != juce::File() || !setup.defaultBackupFolder
                               ? setup.givenBackupFolder
                               : setup.defaultBackupFolder();
        return *backupFolder;
    }

    TransferWorker(const TransferWorker&) = delete;
    TransferWorker& operator=(const TransferWorker&) = delete;

private:
    // The thread that runs the jobs and the hand-off of their results to the message thread.
    class Runner final : public juce::Thread, public juce::AsyncUpdater
    {
    public:
        Runner(TransferWorker& workerToServe, const juce::String& name) : juce::Thread(name), worker(workerToServe) {}
        ~Runner() override { cancelPendingUpdate(); }

    private:
        void run() override { worker.runJobs(*this); }
        void handleAsyncUpdate() override { worker.deliver(); }

        TransferWorker& worker;
    };

    // Starts a thread for the job accepted last; the thread before is joined first. False when
    // no thread could be started.
    bool startWorker()
    {
        if (ownedRunner == nullptr)
        {
            ownedRunner = std::make_unique<Runner>(*this, setup.threadName);
            runner.store(ownedRunner.get(), std::memory_order_release);
        }
        // The thread before has ended its run, or was told to and is about to: joining it is short.
        ownedRunner->stopThread(-1);
        {
            const juce::ScopedLock scoped(lock);
            workerTakesJobs = true;
        }
        if (ownedRunner->startThread())
            return true;
        const juce::ScopedLock scoped(lock);
        workerTakesJobs = false;
        return false;
    }

    // Worker thread.
    void runJobs(Runner& thread)
    {
        while (!thread.threadShouldExit())
        {
            std::optional<Job> taken;
            {
                const juce::ScopedLock scoped(lock);
                taken = std::move(job);
                job.reset();
                active = pace;
                // Without a job the thread ends; the next job starts another.
                if (!taken.has_value())
                {
                    workerTakesJobs = false;
                    return;
                }
            }

            auto finished = runJob(*taken);
            {
                const juce::ScopedLock scoped(lock);
                statusText = finished.message;
                result = std::move(finished);
            }
            thread.triggerAsyncUpdate();
        }
        const juce::ScopedLock scoped(lock);
        workerTakesJobs = false;
    }

    // Message thread.
    void deliver()
    {
        std::optional<Result> delivered;
        {
            const juce::ScopedLock scoped(lock);
            delivered = std::move(result);
            result.reset();
        }
        if (setup.busyClears == BusyClears::beforeDelivery)
        {
            if (!delivered.has_value())
                return;
            busyFlag.store(false);
            if (onResult)
                onResult(std::move(*delivered));
            return;
        }
        struct ClearBusy
        {
            std::atomic<bool>& flag;
            ~ClearBusy() { flag.store(false); }
        } clearBusy{busyFlag};
        if (delivered.has_value() && onResult)
            onResult(std::move(*delivered));
    }

    const Setup setup;
    std::optional<juce::File> backupFolder; // message thread; the worker reads it during a job
    mutable juce::CriticalSection lock;     // job, result, statusText, pace and workerTakesJobs
    juce::String statusText;
    std::optional<Job> job;
    std::optional<Result> result;
    bool workerTakesJobs = false; // the running thread takes the next job
    std::atomic<bool> busyFlag{false};
    std::atomic<bool> cancelFlag{false};
    juce::WaitableEvent wakeEvent;
    Timing pace;   // guarded by lock; each job works with a copy
    Timing active; // the worker thread's copy for the job it runs
    // Made by the first job's start (message thread); last, so that it goes first.
    std::atomic<Runner*> runner{nullptr};
    std::unique_ptr<Runner> ownedRunner;
};

} // namespace kestrova::tamberlin

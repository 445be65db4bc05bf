// How many threads the neural recogniser's products run on, and the OpenMP team it really gets.
// oneDNN plans each product for the calling thread's thread count and splits the work by that plan, so
// a team smaller than the plan would leave part of every product uncomputed: the team is measured, not
// assumed, and the plan follows it.
#pragma once

#include <sched.h>

#include <vector>

namespace kessa {

// The threads each product may use: the usable processors as the language model counts them, or the
// count set by hand.
int parakeetThreads();
// Sets them for products started from now on, kept whatever the load (the benchmark compares counts);
// 0 goes back to the automatic count.
void setParakeetThreads(int threads);
// Sizes oneDNN's pool for the calling thread to parakeetThreads() or to the smaller team this thread
// can have (a thread limit, a nested region, the load) and returns the team that products started
// from this thread get. Call before making or running a product.
int useParakeetThreads();
// Looks at what other programs run on this process's processors (automaticPlan(), shared with the
// language model, whose team then plans from a recent look). The speech model's own team stays every
// usable processor whatever the load, its OpenMP workers waiting asleep. Called once per utterance, and
// at the load for the first look. Returns whether the encoder's layers run by rows: where others hold
// half a processor or more (see ParakeetSplit).
bool fitParakeetThreadsToLoad();
// Whether the latest look found others leaving about one processor or less, none idle.
bool parakeetProcessorsFull();

// How the encoder shares each layer among its team. By columns, every product is split among all the
// threads, which read each weight once between them and meet after every product: the fastest on
// processors of its own. By rows, each thread takes its rows through all the row-wise steps, reading
// every weight itself, and the team meets twice a layer: beside busy programs, where every meeting
// waits for a thread the system put aside. Both give the same bits.
enum class ParakeetSplit { byLoad, columns, rows };
// Kept for the encodings started from now on (tests and benchmarks compare them).
void setParakeetSplit(ParakeetSplit split);

// The processors the calling thread may run on, in order; none where the system does not say.
std::vector<int> parakeetProcessors();

// Holds the calling thread to one processor while it lives, then gives it back the processors it had.
// Where busy programs leave no processor idle, a thread woken at a meeting is put beside the thread
// that woke it, and a team that sleeps at its meetings ends up on one processor: 5 s took 0.8 s there,
// against 0.6 s with the team spread. So a team region keeps each of its threads on a processor of its
// own with one of these, there only: beside fewer, a thread kept beside a busy program could not move
// to an idle processor (beside two on four, 519 ms against 456). A processor the thread may not run on
// (-1, say) leaves it as it was.
class KeptToProcessor {
  public:
    explicit KeptToProcessor(int processor);
    ~KeptToProcessor();
    KeptToProcessor(const KeptToProcessor&) = delete;
    KeptToProcessor& operator=(const KeptToProcessor&) = delete;
    bool kept() const { return kept_; }

  private:
    cpu_set_t before_;
    bool kept_ = false;
};

}  // namespace kessa

// How many threads the neural recogniser's products run on, and the OpenMP team it really gets.
// oneDNN plans each product for the calling thread's thread count and splits the work by that plan, so
// a team smaller than the plan would leave part of every product uncomputed: the team is measured, not
// assumed, and the plan follows it.
#pragma once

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

// How the encoder shares each layer among its team. By columns, every product is split among all the
// threads, which read each weight once between them and meet after every product: the fastest on
// processors of its own. By rows, each thread takes its rows through all the row-wise steps, reading
// every weight itself, and the team meets four times a layer: beside busy programs, where every
// meeting waits for a thread the system put aside. Both give the same bits.
enum class ParakeetSplit { byLoad, columns, rows };
// Kept for the encodings started from now on (tests and benchmarks compare them).
void setParakeetSplit(ParakeetSplit split);

}  // namespace kessa

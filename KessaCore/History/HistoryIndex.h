// The history search's folded texts, kept per record so that a keystroke filters without folding
// every transcript again. Records never change after saving, so each is folded once, by id. Not
// thread-safe: build a copy on a worker and hand it over, or use it from one thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KessaCore/History/RecordingMeta.h"

namespace kessa {

class HistoryIndex {
  public:
    // Folds the records not folded yet and forgets those no longer listed.
    void update(const std::vector<RecordingMeta>& records);
    size_t size() const { return folded_.size(); }

    // What HistoryView::search keeps, in input order; a record the index has not seen is folded on the spot.
    std::vector<RecordingMeta> search(const std::vector<RecordingMeta>& records,
                                      std::string_view query) const;

  private:
    std::unordered_map<std::string, std::string> folded_;
};

}  // namespace kessa

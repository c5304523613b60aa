// The queues of the material and template downloads.
//
// A download request names what to fetch; its queue is the list of server
// paths (download items) to fetch, built from the catalogue server's lists
// (blocking fetches) or the local sub-level list, read through a feed
// reader into record lists of the caller's. Items that would lead outside
// the product data folder are left out (logged). Runs on the caller's
// thread; the reader and lists are the caller's alone meanwhile.
#pragma once

#include <string>
#include <vector>

#include "sync/catalogue_client.h"
#include "sync/feed_reader.h"
#include "sync/run_guard.h"

namespace tessavo {

class Catalogue;

// Where a queue's lists come from: the server client and the reader with
// the lists it fills (emptied by the caller before the first request).
struct QueueSources {
  const CatalogueClient& client;
  Catalogue& catalogue;  // the local sub-level list
  FeedLists& lists;
  FeedReader& reader;
};

// Appends the items of `request` (kinds 1, 2, 3 and 99) to `queue`. False
// (logged when it is a failure) when nothing is to be started: a server
// list did not arrive or was empty, or the lists could not be read; `queue`
// is then empty.
bool buildDownloadQueue(const DownloadRequest& request, QueueSources sources, std::vector<std::string>& queue);

}  // namespace tessavo

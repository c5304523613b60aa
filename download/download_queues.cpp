#include "download/download_queues.h"

#include <exception>
#include <optional>

#include "download/download_items.h"
#include "pictures/pict_group_sub_level_infos.h"
#include "platform/log.h"

namespace tessavo {
namespace {

using Queue = std::vector<std::string>;

// The value of `key` in `record`, or "" when it has none.
std::string fieldOf(const Record& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? std::string() : it->second;
}

// Appends `item` unless it would lead outside the product data folder.
void enqueue(Queue& queue, const std::string& item) {
  if (!isSafeQueueItem(item)) {
    logFormat("Download item \"%s\" leads outside the data folder; skipped", item.c_str());
    return;
  }
  queue.push_back(item);
}

// Appends an address a server list gave, in whichever form: the queue holds
// paths as they are on disk, so it is decoded (and checked decoded).
void enqueueListed(Queue& queue, const std::string& address) { enqueue(queue, listedItemPath(address)); }

// Blocking fetch of a server list: base URL + `path` + `argument` (encoded as a query value).
std::optional<std::string> fetchList(const QueueSources& sources, const char* path, const std::string& argument,
                                     bool logResult) {
  const auto url = sources.client.serverUrl(path + encodeQueryValue(argument));
  std::optional<std::string> result = url ? sources.client.startRequestSync(*url) : std::nullopt;
  if (logResult) logFormat("res = %s", describeText(result).c_str());
  return result;
}

// Kind 1: the generic material of level `level`, each picture followed by its
// small twin. The picture list is not emptied between sub-levels, so the
// pictures of earlier sub-levels are queued again after each later one.
bool genericMaterialQueue(const QueueSources& sources, const std::string& level, Queue& queue) {
  const auto levels = fetchList(sources, kGenericLevelListPath, level, true);
  if (!levels || levels->empty()) return false;
  sources.reader.read(*levels);
  logFormat("pictGenricImageListArr = %s", describeRecords(sources.lists[FeedList::kGenericPictGroup]).c_str());
  // A copy: the picture lists read below must not add sub-levels to visit.
  const RecordList subLevels = sources.lists[FeedList::kGenericPictGroup];
  for (const Record& subLevel : subLevels) {
    const std::string slevel = fieldOf(subLevel, "slevel");
    if (slevel.empty()) continue;
    if (const auto pictures = fetchList(sources, kGenericImagesPath, slevel, false)) sources.reader.read(*pictures);
    const RecordList& pictureList = sources.lists[FeedList::kPictInfoImage];
    logFormat("pictInfoImageListArr=%s", describeRecords(pictureList).c_str());
    for (const Record& picture : pictureList) {
      const std::string url = fieldOf(picture, "imageUrl");
      if (url.empty()) continue;
      enqueueListed(queue, url);
      enqueueListed(queue, smallMaterialTwin(url));
    }
  }
  return true;
}

// Kind 2: the archives of material folder `folder`, or, when it is empty, of
// every sub-level group of top-level group `topLevelId` that names a folder.
bool materialFolderQueue(const QueueSources& sources, const std::string& folder, const std::string& topLevelId,
                         Queue& queue) {
  if (!folder.empty()) {
    enqueue(queue, materialArchiveItem(folder, false));
    enqueue(queue, materialArchiveItem(folder, true));
    return true;
  }
  sources.reader.read(PictGroupSubLevelInfos(sources.catalogue).list(firstCondition(kTopLevelCondition + topLevelId)));
  for (const Record& group : sources.lists[FeedList::kPictSubLevelImage]) {
    const std::string groupFolder = fieldOf(group, "folder");
    if (groupFolder.empty()) continue;
    enqueue(queue, materialArchiveItem(groupFolder, false));
    enqueue(queue, materialArchiveItem(groupFolder, true));
  }
  return true;
}

// Kind 3: the background archives of level `level`, without twins.
bool backImageQueue(const QueueSources& sources, const std::string& level, Queue& queue) {
  const auto list = fetchList(sources, kBackImagesPath, level, true);
  if (!list || list->empty()) return false;
  sources.reader.read(*list);
  const RecordList& pictures = sources.lists[FeedList::kPictInfoImage];
  logFormat("pictInfoImageListArr=%s", describeRecords(pictures).c_str());
  for (const Record& picture : pictures) {
    const std::string url = fieldOf(picture, "imageUrl");
    if (!url.empty()) enqueueListed(queue, url);
  }
  return true;
}

// Kind 99: the thumbnail and file of every template of product part `partsNo`.
bool templateQueue(const QueueSources& sources, const std::string& partsNo, Queue& queue) {
  const auto list = fetchList(sources, kTemplateListPath, partsNo, true);
  if (!list || list->empty()) return false;
  sources.reader.read(*list);
  const RecordList& templates = sources.lists[FeedList::kTemplate];
  logFormat("templateListArr=%s", describeRecords(templates).c_str());
  for (const Record& templ : templates) {
    for (const char* key : {"thumbnailUrl", "templateUrl"}) {
      const std::string url = fieldOf(templ, key);
      if (url.empty()) continue;
      if (const auto item = templateItem(url)) {
        enqueueListed(queue, *item);
      } else {
        logFormat("Template %s \"%s\" names no file; skipped", key, url.c_str());
      }
    }
  }
  return true;
}

}  // namespace

bool buildDownloadQueue(const DownloadRequest& request, QueueSources sources, Queue& queue) {
  const bool templates = request.kind == download_kind::kTemplate;
  bool start = false;
  try {
    if (request.kind == download_kind::kGeneric) start = genericMaterialQueue(sources, request.groupId, queue);
    if (request.kind == download_kind::kMaterial)
      start = materialFolderQueue(sources, request.folder, request.groupId, queue);
    if (request.kind == download_kind::kBackImage) start = backImageQueue(sources, request.groupId, queue);
    if (templates) start = templateQueue(sources, request.partsNo, queue);
  } catch (const std::exception& e) {
    logFormat("%s download could not be prepared: %s", templates ? "Template" : "Material", e.what());
    start = false;
  }
  if (!start) queue.clear();
  return start;
}

}  // namespace tessavo

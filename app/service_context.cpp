#include "app/service_context.h"

namespace tessavo {

ServiceContext::ServiceContext(const Folders& userFolders, const Environment& environment)
    : folders(userFolders), settings(folders, environment) {
  dispatcher.setCatalogueRoutes(&modules);
  dispatcher.setPictureRoutes(&modules);
  dispatcher.setSyncRoutes(&modules);
  dispatcher.setPrintRoutes(&print);
}

}  // namespace tessavo

#include "app/service_context.h"

namespace tessavo {

ServiceContext::ServiceContext(const Folders& userFolders) : folders(userFolders) {
  dispatcher.setCatalogueRoutes(&modules);
  dispatcher.setPictureRoutes(&modules);
  dispatcher.setSyncRoutes(&modules);
  dispatcher.setPrintRoutes(&print);
}

}  // namespace tessavo

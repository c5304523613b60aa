// Catalogue: the catalogue's tables, made once on the database and the
// folders it is handed.
//
// One Catalogue owns the table objects the service calls (the paper
// products, the categories and paper sizes the editor lists, the usage log,
// the picture history, the template rows, the rows the picture library
// lists), this computer's data and the SVG files of the data folder; the
// update pass stores the other tables by their registry rule
// (store/record_import.h). main()'s ServiceContext makes the
// service's one; the routes and the update pass reach the tables through it.
// The database must outlive it. Each table object keeps its own contract
// (one bracket per call, outside any open bracket); the catalogue adds no
// state and no lock of its own, so any thread may use it as the tables allow.
#pragma once

#include <optional>
#include <string>

#include "platform/folders.h"
#include "store/logs.h"
#include "store/paper_infos.h"
#include "store/picture_history.h"
#include "store/reference_tables.h"
#include "store/svg_data.h"
#include "store/table_rows.h"
#include "store/template_rows.h"
#include "store/this_computer.h"

namespace tessavo {

class CatalogueDatabase;

class Catalogue {
 public:
  // The tables in `database`; the files in the product data folder of `folders`.
  Catalogue(CatalogueDatabase& database, const Folders& folders)
      : database_(database),
        dataFolder_(productDataFolderIn(folders)),
        thisComputer_(folders),
        svgData_(dataFolder_),
        paperInfos_(database),
        categories_(database),
        paperSizes_(database),
        logs_(database),
        pictureHistory_(database),
        templateRows_(database),
        tableRows_(database) {}
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  CatalogueDatabase& database() { return database_; }
  // The product data folder; absent without an application-support folder.
  const std::optional<std::string>& dataFolder() const { return dataFolder_; }
  const ThisComputer& thisComputer() const { return thisComputer_; }
  const SvgData& svgData() const { return svgData_; }

  PaperInfos& paperInfos() { return paperInfos_; }
  Categories& categories() { return categories_; }
  PaperSizeInfos& paperSizes() { return paperSizes_; }
  Logs& logs() { return logs_; }
  PictureHistory& pictureHistory() { return pictureHistory_; }
  TemplateRows& templateRows() { return templateRows_; }
  TableRows& tableRows() { return tableRows_; }

 private:
  CatalogueDatabase& database_;
  const std::optional<std::string> dataFolder_;
  const ThisComputer thisComputer_;
  const SvgData svgData_;
  PaperInfos paperInfos_;
  Categories categories_;
  PaperSizeInfos paperSizes_;
  Logs logs_;
  PictureHistory pictureHistory_;
  TemplateRows templateRows_;
  TableRows tableRows_;
};

}  // namespace tessavo

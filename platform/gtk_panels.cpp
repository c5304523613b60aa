#include "platform/gtk_panels.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <cmath>

#include "platform/log.h"

namespace tessavo {
namespace {

// The IPP job option for a turned page, and its values.
constexpr const char* kOrientationKey = "orientation-requested";
constexpr const char* kOrientationLandscape = "4";
constexpr const char* kOrientationReverseLandscape = "5";

bool gtkReady() {
  static const bool ready = [] {
    const bool ok = gtk_init_check(nullptr, nullptr);
    if (!ok) logLine("The system panels cannot start without a usable display; they count as cancelled");
    return ok;
  }();
  return ready;
}

// Destroys a dialog and lets GTK take its window down.
void closeDialog(GtkWidget* dialog) {
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

template <typename T>
struct GObjectRef {
  T* object;
  explicit GObjectRef(T* o) : object(o) {}
  ~GObjectRef() {
    if (object) g_object_unref(object);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
};

GtkPageSetup* pageSetupFor(const PageFormat& format) {
  GtkPageSetup* setup = gtk_page_setup_new();
  if (format.paper) {
    const Paper& p = *format.paper;
    const std::string name = p.media.empty() ? "custom" : p.media;
    GtkPaperSize* size = gtk_paper_size_new_custom(name.c_str(), name.c_str(), p.width, p.height, GTK_UNIT_POINTS);
    gtk_page_setup_set_paper_size(setup, size);
    gtk_paper_size_free(size);
    gtk_page_setup_set_left_margin(setup, p.left, GTK_UNIT_POINTS);
    gtk_page_setup_set_top_margin(setup, p.top, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(setup, p.right, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(setup, p.bottom, GTK_UNIT_POINTS);
  }
  return setup;
}

Paper paperFrom(GtkPageSetup* setup) {
  Paper paper;
  GtkPaperSize* size = gtk_page_setup_get_paper_size(setup);
  // The media keyword is looked up by size when the job is sent.
  paper.width = gtk_paper_size_get_width(size, GTK_UNIT_POINTS);
  paper.height = gtk_paper_size_get_height(size, GTK_UNIT_POINTS);
  paper.left = gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS);
  paper.top = gtk_page_setup_get_top_margin(setup, GTK_UNIT_POINTS);
  paper.right = gtk_page_setup_get_right_margin(setup, GTK_UNIT_POINTS);
  paper.bottom = gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_POINTS);
  return paper;
}

}  // namespace

bool runGtkPrintDialog(PrintInfo& info) {
  if (!gtkReady()) return false;
  GtkWidget* dialog = gtk_print_unix_dialog_new(kPrintDialogTitle, nullptr);
  auto* unix = GTK_PRINT_UNIX_DIALOG(dialog);
  GObjectRef<GtkPrintSettings> settings(gtk_print_settings_new());
  gtk_print_settings_set_n_copies(settings.object, static_cast<gint>(info.settings.copies));
  gtk_print_unix_dialog_set_settings(unix, settings.object);
  GObjectRef<GtkPageSetup> setup(pageSetupFor(info.pageFormat));
  gtk_print_unix_dialog_set_page_setup(unix, setup.object);
  gtk_print_unix_dialog_set_embed_page_setup(unix, TRUE);

  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  const bool confirmed = response == GTK_RESPONSE_OK;
  if (confirmed) {
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix);
    if (printer && gtk_printer_is_virtual(printer)) {
      info.destination = DestinationType::kFile;
    } else if (printer) {
      info.destination = DestinationType::kPrinter;
      info.printer = gtk_printer_get_name(printer);
    }
    GObjectRef<GtkPrintSettings> chosen(gtk_print_unix_dialog_get_settings(unix));
    const gint copies = gtk_print_settings_get_n_copies(chosen.object);
    if (copies > 0) setCopies(info.settings, static_cast<uint32_t>(copies), info.settings.copiesLocked);
    if (GtkPageSetup* page = gtk_print_unix_dialog_get_page_setup(unix)) {
      Paper paper = paperFrom(page);
      if (info.pageFormat.paper && std::abs(info.pageFormat.paper->width - paper.width) < 0.5 &&
          std::abs(info.pageFormat.paper->height - paper.height) < 0.5) {
        paper.media = info.pageFormat.paper->media;
      }
      info.pageFormat = pageFormatWithPaper(paper);
      // A turned page is asked of the printer; upright is its default.
      const GtkPageOrientation orientation = gtk_page_setup_get_orientation(page);
      if (orientation == GTK_PAGE_ORIENTATION_LANDSCAPE || orientation == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE) {
        setValue(info.settings, kOrientationKey,
                 orientation == GTK_PAGE_ORIENTATION_LANDSCAPE ? kOrientationLandscape : kOrientationReverseLandscape);
      } else {
        info.settings.values.erase(kOrientationKey);
      }
    }
  }
  closeDialog(dialog);
  return confirmed;
}

std::optional<std::string> runGtkSaveDialog(const std::string& proposedName) {
  if (!gtkReady()) return std::nullopt;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(kSaveDialogTitle, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, proposedName.c_str());
  std::optional<std::string> url;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* uri = gtk_file_chooser_get_uri(chooser)) {
      url = uri;
      g_free(uri);
    }
  }
  closeDialog(dialog);
  return url;
}

}  // namespace tessavo

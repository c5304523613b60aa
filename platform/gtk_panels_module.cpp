// The GTK dialogs module: see platform/gtk_panels_module.h.
#include "platform/gtk_panels_module.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include "platform/gtk_panels.h"

namespace tessavo {
namespace {

// GTK is initialised once, on the first call. The result is kept in the static, so after a failure
// each later dialog reports kNoDisplay at once without another try.
bool gtkReady() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

// Destroys a dialog and lets GTK take its window down.
void closeDialog(GtkWidget* dialog) {
  // Destroying the widget only queues the work that removes the window. No GTK loop runs between
  // dialogs, so the pending events are handled here; otherwise the closed window could stay on
  // screen.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Owns one GObject reference and drops it at the end of the scope. Wrap only pointers whose
// reference belongs to the caller; a borrowed pointer would be released once too often.
template <typename T>
struct GObjectRef {
  T* object;
  explicit GObjectRef(T* owned) : object(owned) {}
  ~GObjectRef() {
    if (object) g_object_unref(object);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
};

// Returns a new reference that the caller must release. Without a paper the setup keeps GTK's
// default size and margins.
GtkPageSetup* pageSetupFor(const std::optional<Paper>& paper) {
  GtkPageSetup* setup = gtk_page_setup_new();
  if (paper) {
    const Paper& p = *paper;
    // The custom size needs a name, so an empty media keyword becomes "custom".
    const std::string name = p.media.empty() ? "custom" : p.media;
    GtkPaperSize* size = gtk_paper_size_new_custom(name.c_str(), name.c_str(), p.width, p.height, GTK_UNIT_POINTS);
    gtk_page_setup_set_paper_size(setup, size);
    // The page setup keeps its own copy of the size, so this one is freed here.
    gtk_paper_size_free(size);
    gtk_page_setup_set_left_margin(setup, p.left, GTK_UNIT_POINTS);
    gtk_page_setup_set_top_margin(setup, p.top, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(setup, p.right, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(setup, p.bottom, GTK_UNIT_POINTS);
  }
  return setup;
}

// Sizes and margins are those of the unrotated sheet, whatever the orientation: A4 stays about 595
// by 842 points in landscape. That is why printDialog reports the orientation separately. The
// paper size is borrowed from the setup and must not be freed.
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

// Fills `choice` only when the user confirms, and does so before closeDialog, because the printer
// and page setup read here belong to the dialog.
GtkPanelOutcome printDialog(uint32_t copies, const std::optional<Paper>& paper, GtkPrintChoice& choice) {
  if (!gtkReady()) return GtkPanelOutcome::kNoDisplay;
  GtkWidget* dialog = gtk_print_unix_dialog_new(kPrintDialogTitle, nullptr);
  auto* unix = GTK_PRINT_UNIX_DIALOG(dialog);
  GObjectRef<GtkPrintSettings> settings(gtk_print_settings_new());
  gtk_print_settings_set_n_copies(settings.object, static_cast<gint>(copies));
  gtk_print_unix_dialog_set_settings(unix, settings.object);
  GObjectRef<GtkPageSetup> setup(pageSetupFor(paper));
  gtk_print_unix_dialog_set_page_setup(unix, setup.object);
  gtk_print_unix_dialog_set_embed_page_setup(unix, TRUE);

  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  // Any other response, such as closing the window, counts as cancelled.
  const bool confirmed = response == GTK_RESPONSE_OK;
  if (confirmed) {
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix);
    // A virtual printer stands for output to a file, so no printer name is passed on. With no
    // printer selected the target stays kUnchanged.
    if (printer && gtk_printer_is_virtual(printer)) {
      choice.target = GtkPrintChoice::Target::kFile;
    } else if (printer) {
      choice.target = GtkPrintChoice::Target::kPrinter;
      choice.printer = gtk_printer_get_name(printer);
    }
    // This getter hands over a new reference, hence the wrapper; the page setup fetched below is
    // borrowed.
    GObjectRef<GtkPrintSettings> chosen(gtk_print_unix_dialog_get_settings(unix));
    choice.copies = gtk_print_settings_get_n_copies(chosen.object);
    if (GtkPageSetup* page = gtk_print_unix_dialog_get_page_setup(unix)) {
      choice.paper = paperFrom(page);
      const GtkPageOrientation orientation = gtk_page_setup_get_orientation(page);
      choice.landscape = orientation == GTK_PAGE_ORIENTATION_LANDSCAPE;
      choice.reverseLandscape = orientation == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE;
    }
  }
  closeDialog(dialog);
  return confirmed ? GtkPanelOutcome::kConfirmed : GtkPanelOutcome::kCancelled;
}

GtkPanelOutcome saveDialog(const std::string& proposedName, std::string& url) {
  if (!gtkReady()) return GtkPanelOutcome::kNoDisplay;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(kSaveDialogTitle, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, proposedName.c_str());
  GtkPanelOutcome outcome = GtkPanelOutcome::kCancelled;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // The URI can be null even after Save; the outcome then stays kCancelled and `url` is left
    // alone. The string is GLib's allocation, so it is copied and released with g_free.
    if (gchar* uri = gtk_file_chooser_get_uri(chooser)) {
      url = uri;
      g_free(uri);
      outcome = GtkPanelOutcome::kConfirmed;
    }
  }
  closeDialog(dialog);
  return outcome;
}

constexpr GtkPanelsModule kModule{kGtkPanelsModuleVersion, printDialog, saveDialog};

}  // namespace
}  // namespace tessavo

// C linkage keeps the symbol name unmangled so that it can be looked up as kGtkPanelsModuleEntry.
// The table is static and stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const tessavo::GtkPanelsModule* tessavo_gtk_panels_module() {
  return &tessavo::kModule;
}

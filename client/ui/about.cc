/*
 * Builds the About overlay and fills it with build and receiver details. Form creates the panel's
 * widgets in a fixed layout under the overlay. The constructor then installs the page style sheet
 * and wires both buttons to hide the overlay. RefreshDetail writes the build time, the sender
 * version with its commit, and the receiver version into the detail label. SetReceiverVersion
 * stores a new receiver version and calls RefreshDetail again.
 */
#include "client/ui/about.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/build_info.h"
#include "client/ui/page_style.h"
#include "client/ui/receiver_text.h"
#include "utils/dpi_scale.h"
#include "utils/logger.h"

namespace {
const char* const kLogTag = "CASTORA::about";

// Every text of this panel is translated under the one "About" context.
QString Tr(const char* text) { return QCoreApplication::translate("About", text); }
}  // namespace

// The pointers do not own their widgets: each widget is parented to the overlay or to
// about_widget, and Qt deletes it with that parent.
struct About::Form {
  QWidget* about_widget = nullptr;
  QLabel* title_label = nullptr;
  QPushButton* close_btn = nullptr;
  QLabel* icon_label = nullptr;
  QLabel* name_label = nullptr;
  QLabel* detail_label = nullptr;
  QLabel* license_label = nullptr;
  QPushButton* ok_btn = nullptr;

  // Must run once, before anything reads the pointers: RefreshDetail writes into detail_label.
  void Setup(QWidget* overlay) {
    about_widget = new QWidget(overlay);
    about_widget->setObjectName(QStringLiteral("about_widget_"));
    about_widget->setAttribute(Qt::WA_StyledBackground);
    about_widget->setFixedSize(420, 320);
    auto* layout = new QVBoxLayout(about_widget);
    layout->setObjectName(QStringLiteral("about_layout_"));
    layout->setContentsMargins(24, 16, 16, 24);
    layout->setSpacing(0);

    auto* title_row = new QHBoxLayout();
    title_row->setObjectName(QStringLiteral("about_title_layout_"));
    title_row->setSpacing(0);
    title_label = new QLabel(about_widget);
    title_label->setObjectName(QStringLiteral("title_label_"));
    close_btn = new QPushButton(about_widget);
    close_btn->setObjectName(QStringLiteral("close_btn_"));
    close_btn->setFocusPolicy(Qt::NoFocus);
    title_row->addWidget(title_label);
    title_row->addStretch(1);
    title_row->addWidget(close_btn);
    layout->addLayout(title_row);
    layout->addSpacing(18);

    icon_label = new QLabel(about_widget);
    icon_label->setObjectName(QStringLiteral("icon_label_"));
    layout->addWidget(icon_label, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    name_label = new QLabel(about_widget);
    name_label->setObjectName(QStringLiteral("name_label_"));
    name_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(name_label);
    layout->addSpacing(12);
    detail_label = new QLabel(about_widget);
    detail_label->setObjectName(QStringLiteral("detail_label_"));
    detail_label->setAlignment(Qt::AlignCenter);
    // Rich text, because RefreshDetail sets a styled paragraph with line breaks.
    detail_label->setTextFormat(Qt::RichText);
    layout->addWidget(detail_label);
    layout->addSpacing(6);
    license_label = new QLabel(about_widget);
    license_label->setObjectName(QStringLiteral("license_label_"));
    license_label->setAlignment(Qt::AlignCenter);
    license_label->setTextFormat(Qt::RichText);
    // The licence link opens in the system's handler instead of staying inside the label.
    license_label->setOpenExternalLinks(true);
    layout->addWidget(license_label);
    layout->addStretch(1);
    ok_btn = new QPushButton(about_widget);
    ok_btn->setObjectName(QStringLiteral("ok_btn_"));
    ok_btn->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(ok_btn, 0, Qt::AlignHCenter);

    title_label->setText(Tr("About Davuvu Veriv"));
    name_label->setText(Tr("Davuvu Veriv"));
    // The licences of the libraries the program is built with, as the system keeps them.
    license_label->setText(QStringLiteral("<a href=\"file:///usr/share/common-licenses\" "
                                          "style=\"color:#38A8FC; text-decoration:none;\">%1</a>")
                               .arg(Tr("Open-source licenses")));
    ok_btn->setText(Tr("OK"));
  }
};

// The receiver version starts as a translated "Unknown", so the detail has a receiver line before
// SetReceiverVersion is called. Setup has to come before RefreshDetail.
About::About(QWidget* parent) : Overlay(parent), receiver_version_(Tr("Unknown")), form_(std::make_unique<Form>()) {
  form_->Setup(this);
  SetInner(form_->about_widget);
  ApplyPageStyleSheet(this, QStringLiteral("about.qss"));
  // Both buttons only hide the overlay, so it can still take a new receiver version afterwards.
  connect(form_->close_btn, &QPushButton::clicked, this, &About::hide);
  connect(form_->ok_btn, &QPushButton::clicked, this, &About::hide);
  RefreshDetail();
}

About::~About() = default;

void About::SetReceiverVersion(QString version) {
  receiver_version_ = std::move(version);
  LOG_INFO("Receiver version: {}", receiver_version_.toStdString());
  RefreshDetail();
}

// Returns the markup as it was set, paragraph wrapper included, not the plain lines.
QString About::DetailText() const { return form_->detail_label->text(); }

void About::RefreshDetail() {
  // Only the receiver's text is HTML-escaped, so markup characters in it show literally instead of
  // becoming tags.
  const QString lines =
      Tr("Compile at: ") + AppBuildTime() + QStringLiteral("<br/>") + Tr("Sender: ") +
      QStringLiteral("%1 (%2)").arg(AppVersion(), AppCommitId()) + QStringLiteral("<br/>") +
      Tr("Receiver: ") + ReceiverText(receiver_version_).toHtmlEscaped();
  // The first arg fills %1 with the font size, 12 passed through DpiScaled. The second arg fills
  // %2 with the lines.
  form_->detail_label->setText(
      QStringLiteral("<p style=\"font-size:%1px; color: #7D7E80; line-height: 100%;\">%2</p>")
          .arg(utils::DpiScaled(12))
          .arg(lines));
}

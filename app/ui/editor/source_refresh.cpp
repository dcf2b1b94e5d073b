// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/source_refresh.h"

#include "app/document/group_titles.h"
#include "app/editing/playlist_document.h"
#include "app/refresh/refresh_edit.h"
#include "app/refresh/source_link.h"
#include "app/sources/remembered_source.h"
#include "app/sources/source_fetch.h"
#include "app/ui/common/box_layout.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/editor_context.h"
#include "app/ui/editor/editor_custom_listitems.h"
#include "app/ui/editor/refresh_review.h"
#include "app/ui/editor/refresh_rules.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace vestrel {

namespace {

constexpr const char* kRunProperty = "vestrel_source_refresh";

// Passwords given this run, by remembered address; never written anywhere.
QHash<QString, QString>& passwords() {
    static QHash<QString, QString> kept;
    return kept;
}

QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedHeight(40);
    return b;
}

// A pop-up with a message, a field and OK / Cancel; returns the field.
struct FieldPopup {
    Popup* popup;
    QLabel* message;
    QLineEdit* field;
    QLabel* error;
    QPushButton* ok;
    QPushButton* cancel;
};

FieldPopup make_field_popup(const QString& title, const QString& message, const QString& field_name) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    FieldPopup f{};
    f.message = new QLabel(message);
    f.message->setWordWrap(true);
    column->addWidget(f.message);
    f.field = new QLineEdit;
    f.field->setObjectName(field_name);
    f.field->setMinimumHeight(40);
    column->addWidget(f.field);
    f.error = new QLabel;
    f.error->setObjectName(QStringLiteral("error"));
    f.error->setWordWrap(true);
    f.error->hide();
    column->addWidget(f.error);
    column->addStretch(1);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    f.ok = button(QCoreApplication::translate("vestrel::SourceRefresh", "OK"), "ok");
    f.cancel = button(QCoreApplication::translate("vestrel::SourceRefresh", "Cancel"), "cancel");
    line->addWidget(f.ok, 1);
    line->addWidget(f.cancel, 1);
    column->addWidget(row);
    f.popup = new Popup(title, content, SizeHint{0.6, 0.4}, true);
    QObject::connect(f.field, &QLineEdit::returnPressed, f.ok, &QPushButton::click);
    QObject::connect(f.cancel, &QPushButton::clicked, f.popup, &Popup::dismiss);
    return f;
}

}  // namespace

void SourceRefresh::remember_password(const QString& remembered, const QString& password) {
    if (!password.isEmpty()) passwords().insert(remembered, password);
}

SourceRefresh* SourceRefresh::running(QObject* owner) {
    return owner ? owner->property(kRunProperty).value<SourceRefresh*>() : nullptr;
}

SourceRefresh* SourceRefresh::start(EditorContext& ctx, QObject* owner) {
    if (SourceRefresh* run = running(owner)) return run;
    auto* run = new SourceRefresh(ctx, owner);
    owner->setProperty(kRunProperty, QVariant::fromValue(run));
    run->begin();
    return run;
}

SourceRefresh::SourceRefresh(EditorContext& ctx, QObject* owner) : QObject(owner), ctx_(ctx) {
    // The match holds only for the tree it was made from: any change after
    // it (an undo from a plug-in, say) makes the review stale.
    if (PlaylistDocument* d = ctx_.document()) connect(d, &PlaylistDocument::changed, this, [this] { stale_ = true; });
}

SourceRefresh::~SourceRefresh() {
    dismiss_all();
    if (QObject* owner = parent(); owner && running(owner) == this) owner->setProperty(kRunProperty, QVariant());
}

void SourceRefresh::dismiss_all() {
    for (QPointer<Popup>* p : {&progress_, &warning_, &review_popup_, &password_, &rules_popup_})
        if (*p && (*p)->is_open()) (*p)->dismiss();
}

void SourceRefresh::end(bool applied, const QString& message) {
    if (ended_) return;
    ended_ = true;
    if (QObject* owner = parent(); owner && running(owner) == this) owner->setProperty(kRunProperty, QVariant());
    emit finished(applied, message);
    deleteLater();
}

void SourceRefresh::fail(const QString& message) {
    dismiss_all();
    ctx_.show_popup(QCoreApplication::translate("vestrel::SourceRefresh", "Error"),
                    QCoreApplication::translate("vestrel::SourceRefresh", "%1\nNothing was changed.").arg(message));
    end(false, message);
}

void SourceRefresh::begin() {
    std::string address;
    try {
        address = refresh::linked_address(ctx_.document()->root());
    } catch (const std::exception& e) {
        fail(QCoreApplication::translate("vestrel::SourceRefresh", "The playlist's refresh state cannot be read: %1")
                 .arg(QString::fromUtf8(e.what())));
        return;
    }
    if (address.empty()) {
        ctx_.show_popup(
            QCoreApplication::translate("vestrel::SourceRefresh", "Notice"),
            QCoreApplication::translate("vestrel::SourceRefresh",
                                        "This playlist is not linked to a source.\n"
                                        "Link it to its address first (Ctrl+L), or open it from the address."));
        end(false, {});
        return;
    }
    const QString remembered = QString::fromStdString(address);
    const QString password = passwords().value(remembered);
    const bool xtream_from_env = remembered.startsWith(QLatin1String("xtream+"), Qt::CaseInsensitive) &&
                                 !QProcessEnvironment::systemEnvironment().value(kXtreamPasswordVariable).isEmpty();
    if (password.isEmpty() && remembered_needs_password(remembered) && !xtream_from_env) {
        ask_password(remembered);
        return;
    }
    try {
        fetch(source_from_remembered(remembered, password));
    } catch (const SourceError& e) {
        fail(QCoreApplication::translate("vestrel::SourceRefresh", "Cannot refresh: %1")
                 .arg(QString::fromUtf8(e.what())));
    }
}

void SourceRefresh::ask_password(const QString& remembered) {
    FieldPopup f =
        make_field_popup(QCoreApplication::translate("vestrel::SourceRefresh", "Password"),
                         QCoreApplication::translate(
                             "vestrel::SourceRefresh",
                             "The playlist does not keep the password of\n%1\nType it to refresh (it is kept until "
                             "Vestrel quits).")
                             .arg(remembered),
                         QStringLiteral("password"));
    f.field->setEchoMode(QLineEdit::Password);
    password_ = f.popup;
    connect(f.popup, &Popup::dismissed, this, [this] {
        if (!fetch_ && !ended_) end(false, {});
    });
    connect(f.ok, &QPushButton::clicked, this, [this, f, remembered] {
        const QString pw = f.field->text();
        if (pw.isEmpty()) return;
        try {
            Source source = source_from_remembered(remembered, pw);
            passwords().insert(remembered, pw);
            fetch(source);  // before the dismiss: the run is going on
            f.popup->dismiss();
        } catch (const SourceError& e) {
            f.error->setText(QString::fromUtf8(e.what()));
            f.error->show();
        }
    });
    f.popup->open(ctx_.popup_host());
    f.field->setFocus();
}

void SourceRefresh::fetch(const Source& source) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto* label =
        new QLabel(QCoreApplication::translate("vestrel::SourceRefresh", "Fetching %1...").arg(source.display()));
    label->setObjectName(QStringLiteral("fetch_label"));
    label->setWordWrap(true);
    column->addWidget(label);
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("fetch_progress"));
    bar->setRange(0, 0);  // until the size is known
    column->addWidget(bar);
    auto* rate = new QLabel;
    rate->setObjectName(QStringLiteral("fetch_rate"));
    column->addWidget(rate);
    column->addStretch(1);
    QPushButton* cancel = button(QCoreApplication::translate("vestrel::SourceRefresh", "Cancel"), "cancel");
    column->addWidget(cancel);
    progress_ = new Popup(QCoreApplication::translate("vestrel::SourceRefresh", "Refresh from source"), content,
                          SizeHint{0.5, 0.35}, false);

    fetch_ = new SourceFetch(source, FetchOptions{}, this);
    connect(fetch_, &SourceFetch::progress, this, [bar, rate](qint64 bytes, qint64 total, double per_second) {
        if (total > 0) {
            bar->setRange(0, 1000);
            bar->setValue(int(std::min<double>(1000.0, 1000.0 * double(bytes) / double(total))));
        }
        rate->setText(progress_text(bytes, total, per_second));
    });
    connect(fetch_, &SourceFetch::loaded, this, &SourceRefresh::on_loaded);
    connect(fetch_, &SourceFetch::failed, this, [this](const QString& message) { fail(message); });
    connect(fetch_, &SourceFetch::cancelled, this, [this] {
        dismiss_all();
        end(false, {});
    });
    connect(cancel, &QPushButton::clicked, fetch_, &SourceFetch::cancel);
    progress_->open(ctx_.popup_host());
    stale_ = false;
    fetch_->start();
}

void SourceRefresh::on_loaded(MapRef tree) {
    fetched_ = std::move(tree);
    if (progress_) progress_->dismiss();
    stale_ = false;
    try {
        result_ = refresh::refresh_project(ctx_.document()->root(), Value(fetched_));
    } catch (const std::exception& e) {
        fail(QCoreApplication::translate("vestrel::SourceRefresh", "Cannot refresh: %1")
                 .arg(QString::fromUtf8(e.what())));
        return;
    }
    if (result_.exit == refresh::ExitKind::Failed) {
        fail(QCoreApplication::translate("vestrel::SourceRefresh", "Cannot refresh: %1")
                 .arg(QString::fromStdString(result_.error)));
        return;
    }
    if (!result_.drop_warning) {
        show_review();
        return;
    }
    const double share = result_.old_channels ? double(result_.gone_channels) / double(result_.old_channels) : 0;
    QuestionPopup q =
        make_question_popup(QCoreApplication::translate("vestrel::SourceRefresh", "Warning"),
                            QCoreApplication::translate(
                                "vestrel::SourceRefresh",
                                "%1 of the %2 channels the provider gave last time are gone (%3 %, more than %4 %).\n"
                                "The source may have answered with a broken list. Review the refresh anyway?")
                                .arg(result_.gone_channels)
                                .arg(result_.old_channels)
                                .arg(std::lround(share * 100))
                                .arg(std::lround(result_.drop_warning_share * 100)),
                            {{QCoreApplication::translate("vestrel::SourceRefresh", "Review"), "review_button"},
                             {QCoreApplication::translate("vestrel::SourceRefresh", "Cancel"), "cancel_button"}});
    warning_ = q.popup;
    connect(q.buttons[0], &QPushButton::clicked, this, [this] {
        Popup* w = warning_;
        warning_ = nullptr;
        if (w) w->dismiss();
        show_review();
    });
    connect(q.buttons[1], &QPushButton::clicked, q.popup, &Popup::dismiss);
    connect(q.popup, &Popup::dismissed, this, [this] {
        if (warning_) end(false, {});  // dismissed without "Review"
    });
    q.popup->open(ctx_.popup_host());
    q.buttons[1]->setFocus();
}

void SourceRefresh::show_review() {
    review_ = new RefreshReview(result_, Value(fetched_));
    review_popup_ = new Popup(QCoreApplication::translate("vestrel::SourceRefresh", "Refresh: what changed upstream"),
                              review_, SizeHint{0.9, 0.9}, false);
    connect(review_, &RefreshReview::accepted, this,
            [this](const std::vector<refresh::ReviewRow>& rows) { apply(rows); });
    connect(review_, &RefreshReview::rejected, this, [this] {
        dismiss_all();
        end(false, {});
    });
    connect(review_, &RefreshReview::rules_requested, this, &SourceRefresh::open_rules);
    review_popup_->open(ctx_.popup_host());
    review_->accept_button()->setFocus();
    emit review_shown(review_);
}

void SourceRefresh::open_rules() {
    if (rules_popup_ && rules_popup_->is_open()) return;
    // The playlist's groups, to put new ones into.
    QStringList groups;
    for (const std::vector<std::string>& path : refresh::walk_channels(ctx_.document()->root()).level_paths)
        if (!path.empty()) groups << QString::fromStdString(join_group_title(path));
    groups.removeDuplicates();
    groups.sort(Qt::CaseInsensitive);
    rules_editor_ = new GroupRulesEditor(result_.rules, groups);
    rules_popup_ = new Popup(tr("Rules for new groups"), rules_editor_, SizeHint{0.75, 0.6}, false);
    connect(rules_editor_, &GroupRulesEditor::accepted, this, [this](const std::vector<refresh::GroupRule>& rules) {
        if (rules_popup_) rules_popup_->dismiss();
        rematch(rules);
    });
    connect(rules_editor_, &GroupRulesEditor::rejected, rules_popup_, &Popup::dismiss);
    rules_popup_->open(ctx_.popup_host());
    if (rules_editor_->row_count() == 0) rules_editor_->add_button()->click();
}

void SourceRefresh::rematch(const std::vector<refresh::GroupRule>& rules) {
    if (stale_) {
        fail(tr("The playlist changed while the review was open. Refresh again."));
        return;
    }
    refresh::RefreshOptions options;
    options.rules = rules;
    refresh::RefreshResult again;
    try {
        again = refresh::refresh_project(ctx_.document()->root(), Value(fetched_), options);
    } catch (const std::exception& e) {
        fail(tr("Cannot refresh: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    if (again.exit == refresh::ExitKind::Failed) {
        fail(tr("Cannot refresh: %1").arg(QString::fromStdString(again.error)));
        return;
    }
    result_ = std::move(again);
    // The new review in the old one's place.
    QPointer<Popup> old = review_popup_;
    review_popup_ = nullptr;
    review_ = nullptr;
    if (old) old->dismiss();
    show_review();
}

void SourceRefresh::apply(const std::vector<refresh::ReviewRow>& rows) {
    if (stale_) {
        fail(QCoreApplication::translate("vestrel::SourceRefresh",
                                         "The playlist changed while the review was open. Refresh again."));
        return;
    }
    bool applied = false;
    try {
        applied = ctx_.document()->apply(refresh::make_refresh_edit(ctx_.document()->root(), result_, rows));
    } catch (const std::exception& e) {
        fail(QCoreApplication::translate("vestrel::SourceRefresh", "Cannot apply the refresh: %1")
                 .arg(QString::fromUtf8(e.what())));
        return;
    }
    dismiss_all();
    if (!applied) ctx_.list_controller()->populate_list();
    end(applied, {});
}

Popup* open_link_to_source(EditorContext& ctx) {
    QString current;
    try {
        current = QString::fromStdString(refresh::linked_address(ctx.document()->root()));
    } catch (const std::exception&) {
        // An unreadable link is replaced by the new one.
    }
    FieldPopup f = make_field_popup(
        QCoreApplication::translate("vestrel::SourceRefresh", "Link to source"),
        QCoreApplication::translate(
            "vestrel::SourceRefresh",
            "The address this playlist comes from (http, https, or xtream+https://USER:PASSWORD@HOST).\n"
            "Refreshing fetches it, keeps your edits and shows what changed upstream. The playlist as "
            "it is now is what the first refresh compares with."),
        QStringLiteral("address"));
    f.field->setText(current);
    f.field->setPlaceholderText(QStringLiteral("https://provider.example/get.php?username=...&password=..."));
    EditorContext* c = &ctx;
    QObject::connect(f.ok, &QPushButton::clicked, f.popup, [c, f] {
        const QString error = link_to_source_text(*c, f.field->text());
        if (error.isEmpty()) {
            f.popup->dismiss();
            return;
        }
        f.error->setText(error);
        f.error->show();
    });
    f.popup->open(ctx.popup_host());
    f.field->setFocus();
    return f.popup;
}

QString link_to_source_text(EditorContext& ctx, const QString& text) {
    const QString typed = text.trimmed();
    if (typed.isEmpty()) return QCoreApplication::translate("vestrel::SourceRefresh", "Type the address.");
    if (!Source::is_address(typed))
        return QCoreApplication::translate(
                   "vestrel::SourceRefresh",
                   "\"%1\" is no address: use http://, https://, xtream+http:// or xtream+https://.")
            .arg(typed);
    try {
        const Source source = Source::parse(typed);
        const QString remembered = source.remembered();
        // The password stays in memory for refreshes in this run only.
        QString password = QUrl(typed).password(QUrl::FullyDecoded);
        if (password.isEmpty() && source.kind() == Source::Kind::Xtream) password = source.account().password;
        if (password.isEmpty()) {
            const QUrlQuery query{QUrl(typed)};
            for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded))
                if (k.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0) password = v;
        }
        SourceRefresh::remember_password(remembered, password);
        ctx.document()->apply(refresh::make_link_edit(remembered.toStdString()));
    } catch (const SourceError& e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        return QCoreApplication::translate("vestrel::SourceRefresh", "Cannot link the playlist: %1")
            .arg(QString::fromUtf8(e.what()));
    }
    return {};
}

}  // namespace vestrel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A row or column of boxes sized by size hints, as fractions:
//  - along the run, items with a hint share the space left after padding,
//    spacing and the items without a hint, in proportion to their hints
//    (four items of 0.2 get a quarter each);
//  - across the run, an item with a hint gets that fraction of the inner size.
// An item without a hint on an axis keeps its own size there: its fixed size
// when it has one, its size hint otherwise. Items thinner than the box across
// the run sit at their alignment (centred unless told).
// Padding is the layout's contents margins, spacing its spacing().

#include <QLayout>
#include <QWidget>

#include <optional>
#include <vector>

namespace vestrel {

struct SizeHint {
    std::optional<double> x = 1.0;
    std::optional<double> y = 1.0;
    static SizeHint none() { return {std::nullopt, std::nullopt}; }
};

class BoxLayout : public QLayout {
    Q_OBJECT
public:
    enum class Orientation { Horizontal, Vertical };

    explicit BoxLayout(Orientation orientation, QWidget* parent = nullptr);
    ~BoxLayout() override;

    Orientation orientation() const { return orientation_; }
    void set_orientation(Orientation orientation);
    void set_padding(int all) { setContentsMargins(all, all, all, all); }
    void set_padding(int left, int top, int right, int bottom) { setContentsMargins(left, top, right, bottom); }

    void add_widget(QWidget* widget, SizeHint hint = {}, Qt::Alignment cross_alignment = Qt::AlignCenter);
    void add_layout(QLayout* layout, SizeHint hint = {});
    void set_item_hint(QWidget* widget, SizeHint hint);
    std::optional<SizeHint> item_hint(QWidget* widget) const;

    // Takes every item out; widgets stay children of their parent widget.
    void clear();

    // QLayout
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }

private:
    struct Item {
        QLayoutItem* item;
        SizeHint hint;
        Qt::Alignment alignment;
    };
    static QSize natural_size(QLayoutItem* item);
    QSize total(bool minimum) const;

    Orientation orientation_;
    std::vector<Item> items_;
};

}  // namespace vestrel

#pragma once
// What the tables with a button column that writes to the database (validity, visibility, the
// recycle bin) share about double clicks. The button's first click has acted and re-read the
// table, so the double click's second press and its release would act on whatever row the re-read
// put under the pointer: the same one back, or in an order by that column the row that took its
// place. The view hands its double clicks and releases to this; a double click on the button
// column and the release after it are swallowed, so the double click is the one click it is.
class QMouseEvent;
class QTableView;

class TableButtonClicks
{
public:
    // True when the view's double click lies on `column` and is taken (the view then passes it
    // on to nothing); a negative column takes none.
    bool takeDoubleClick(const QTableView *view, QMouseEvent *event, int column);
    // True when the release ends a taken double click.
    bool takeRelease(QMouseEvent *event);

private:
    bool doubleClickTaken = false;
};

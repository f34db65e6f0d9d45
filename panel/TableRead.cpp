/*
 * Maps each step of a line job to one row of ax::registers and reports its value, or nothing once
 * the line is gone.
 */
#include "TableRead.h"

#include "ControlTable.h"

TableRead::TableRead(PanelLine& line, Listener& listener) : listener_(listener), job_(line, *this) {}

void TableRead::start(int id) {
    // Comes before id_ changes, as label() and doing() build their words from it.
    job_.cancel();
    id_ = id;
    job_.start();
}

int TableRead::exchanges() const { return static_cast<int>(ax::registerCount); }

void TableRead::exchange(int index, DxComm& dx) {
    const size_t row = static_cast<size_t>(index);
    ServoRequests requests(dx, listener_.log());
    const int value = requests.read(id_, ax::registers[row].address);
    if (requests.lineGone())
        return;  // no reading
    listener_.registerRead(row, value);
}

// A find first/next of one's own. The record a search fills lies in the
// program's one transfer area, so a search points that area at a record of
// its own for as long as it runs and puts the caller's back on every way
// out, an exception's unwinding too, so that no other search is disturbed.
#pragma once

#include "machine/dos.h"

namespace common {

class TransferArea {
 public:
  explicit TransferArea(dos::FindRecord* record) : saved_(dos::get_transfer_area()) { dos::set_transfer_area(record); }
  ~TransferArea() { dos::set_transfer_area(saved_); }
  TransferArea(const TransferArea&) = delete;
  TransferArea& operator=(const TransferArea&) = delete;

 private:
  dos::FindRecord* saved_;
};

}  // namespace common

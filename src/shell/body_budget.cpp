#include "shell/body_budget.hpp"

#include <algorithm>

namespace silk::shell {
namespace {

// The reply is encoded and sent a piece at a time: 512 KiB of text.
constexpr std::size_t reply_piece_bytes = 512 << 10;

}  // namespace

std::size_t body_charge(std::size_t body_bytes) {
  if (body_bytes == 0) return 0;
  const std::size_t upload = body_bytes / 4 * 3 + 3;
  return std::max(body_bytes + upload, upload + reply_piece_bytes);
}

BodyBudget::Charge::~Charge() {
  if (budget_ != nullptr) budget_->release(*this);
}

bool BodyBudget::Charge::grow_to(std::size_t bytes) { return bytes <= bytes_ || budget_->grow(*this, bytes); }

bool BodyBudget::Charge::settle(std::size_t bytes) {
  if (!grow_to(bytes)) return false;
  budget_->stop_growing(*this);
  if (bytes < bytes_) {
    budget_->give_back(bytes_ - bytes);
    bytes_ = bytes;
  }
  return true;
}

std::optional<BodyBudget::Charge> BodyBudget::take(std::size_t bytes) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] { return closed_ || (ticket == serving_ && fits(bytes)); });
  if (closed_) return std::nullopt;
  ++serving_;
  held_ += bytes;
  growing_.insert(ticket);
  growing_bytes_ += bytes;
  gauges_.body_bytes_held.fetch_add(static_cast<std::int64_t>(bytes));
  changed_.notify_all();
  return Charge(*this, ticket, bytes);
}

bool BodyBudget::grow(Charge& charge, std::size_t bytes) {
  std::unique_lock lock(mutex_);
  const std::size_t more = bytes - charge.bytes_;
  changed_.wait(lock, [&] { return closed_ || fits(more) || may_overrun(charge.ticket_); });
  if (closed_) return false;
  held_ += more;
  if (growing_.contains(charge.ticket_)) growing_bytes_ += more;
  charge.bytes_ = bytes;
  gauges_.body_bytes_held.fetch_add(static_cast<std::int64_t>(more));
  return true;
}

void BodyBudget::stop_growing(const Charge& charge) {
  {
    std::lock_guard lock(mutex_);
    if (growing_.erase(charge.ticket_) != 0) growing_bytes_ -= charge.bytes_;
  }
  changed_.notify_all();
}

void BodyBudget::release(const Charge& charge) {
  stop_growing(charge);
  give_back(charge.bytes_);
}

void BodyBudget::give_back(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
    gauges_.body_bytes_held.fetch_sub(static_cast<std::int64_t>(bytes));
  }
  changed_.notify_all();
}

void BodyBudget::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace silk::shell

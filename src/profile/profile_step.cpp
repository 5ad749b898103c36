/*
 * Reads, checks, measures and writes a single profile step. read_step follows the same shape as
 * read_report, walking the step with either CheckOnly or StepRecord. measure_step counts the
 * step's texts and lists for a message's size and refuses step and exchange-activity kinds that
 * have no entry in their enumeration. write() casts kind numbers straight to the wire
 * enumerations, so measure_step is the only place they are tested. ProfileStep::read turns a Cap'n
 * Proto exception into an error result.
 */
#include <qel_package/profile.hpp>
#include <qel_package/profile_view.hpp>

#include "lib/fail.hpp"
#include "lib/message.hpp"
#include "lib/message_measure.hpp"
#include "lib/wire_read.hpp"
#include "profile/measure_step.hpp"
#include "profile/report_walk.hpp"
#include "profile/step_record.hpp"

namespace qel_package::detail {

Status read_step(profile_capnp::ProfileStep::Reader step, profile::ProfileStep* out) {
  if (out == nullptr) {
    CheckOnly check;
    return walk_step(step, check);
  }
  StepRecord record{out};
  return walk_step(step, record);
}

}  // namespace qel_package::detail

namespace qel_package::profile {

namespace wire = profile_capnp;

using detail::element_count;
using detail::text_of;

// The view's step was checked when its message was: reading it again cannot fail.
ProfileStep ProfileStepView::to_step() const {
  ProfileStep result;
  // The status is discarded on purpose, following the existing note that this read cannot fail.
  static_cast<void>(detail::read_step(step_, &result));
  return result;
}

namespace {

// The reader's check makes the error; it runs only for a kind outside the enumeration, since
// building its Result costs more than the test of every kind a write makes.
template <class Kind>
void measure_kind(Kind kind, std::optional<Kind> (*from_number)(std::uint16_t) noexcept,
                  detail::MessageMeasure& measure) {
  // from_number yields nothing for a number with no kind, so only such kinds pay for building the
  // error.
  if (!from_number(to_number(kind))) {
    measure.refuse(detail::known_kind(kind, from_number).error());
  }
}

}  // namespace

// Only texts and lists cost words beyond the step struct, which the caller counts. Fixed fields
// such as local_index, phase and epoch therefore add nothing here.
void measure_step(const ProfileStep& step, detail::MessageMeasure& measure) {
  measure.add_text(step.operation);
  measure_kind(step.kind, step_kind_from_number, measure);
  measure.add_text(step.kernel);
  // Each entry costs its struct in the list plus its two texts.
  measure.add_struct_list<wire::MetadataEntry>(step.metadata.size());
  for (const ProfileMetadata& entry : step.metadata) {
    measure.add_text(entry.name);
    measure.add_text(entry.value);
  }
  // Activities hold only scalars, so the list is their whole cost once each kind has been checked.
  measure.add_struct_list<wire::ExchangeActivity>(step.exchange_activities.size());
  for (const ProfileExchangeActivity& activity : step.exchange_activities) {
    measure_kind(activity.kind, exchange_activity_kind_from_number, measure);
  }
}

Result<ProfileStep> ProfileStep::read(wire::ProfileStep::Reader step) {
  // Reading a malformed message can throw kj::Exception; it is caught and turned into an error
  // result by capnp_failure.
  try {
    ProfileStep result;
    QEL_TRY(detail::read_step(step, &result));
    return result;
  } catch (kj::Exception& exception) {
    return detail::capnp_failure(std::move(exception));
  }
}

void ProfileStep::write(wire::ProfileStep::Builder output) const {
  output.setLocalIndex(local_index);
  output.setPhase(phase);
  output.setEpoch(epoch);
  output.setOperation(text_of(operation));
  // The kind number is cast as is, so an unknown number would be written unchanged; measure_step
  // refuses those before any write.
  output.setKind(static_cast<wire::StepKind>(to_number(kind)));
  output.setKernel(text_of(kernel));
  output.setExchangeEventCycles(exchange_event_cycles);
  // The list is sized from metadata, and the loop runs to the list's size, so metadata[i] stays in
  // range.
  auto entries = output.initMetadata(element_count(metadata.size()));
  for (unsigned i = 0; i < entries.size(); ++i) {
    entries[i].setName(text_of(metadata[i].name));
    entries[i].setValue(text_of(metadata[i].value));
  }
  auto activities = output.initExchangeActivities(element_count(exchange_activities.size()));
  for (unsigned i = 0; i < activities.size(); ++i) {
    const ProfileExchangeActivity& activity = exchange_activities[i];
    activities[i].setKind(static_cast<wire::ExchangeActivityKind>(to_number(activity.kind)));
    activities[i].setStartCycle(activity.start_cycle);
    activities[i].setEndCycle(activity.end_cycle);
    activities[i].setFanout(activity.fanout);
    activities[i].setPaired(activity.paired);
  }
}

}  // namespace qel_package::profile

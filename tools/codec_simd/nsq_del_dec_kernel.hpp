// The noise shaping quantizer with delayed decision, four decision states at
// a time: the warped shaping filter, a serial chain of 16 sections per sample,
// runs for all four states at once in vector lanes; the short-term prediction
// of each state is one vector dot product; the residuals, both quantization
// candidates and the searches for the winner and the states to replace run
// in lanes without branches (nsq_candidates.hpp). The state updates follow
// the codec's scalar order step by step, so the output is the same to the
// bit. Vectorising across the decision states is the technique of libopus's
// x86 fixed-point code; this is our own implementation of it.
//
// Written against StateLanes (state_lanes.hpp) of the level it is built for.
#pragma once

#include <cstring>

#include "codec_simd/codec_headers.hpp"
#include "codec_simd/fixed_point.hpp"
#include "codec_simd/nsq_candidates.hpp"
#include "codec_simd/state_lanes.hpp"

namespace silk::codec_simd {
namespace {

// A frame enters at nsq_del_dec, which runs the four-state quantizer or hands the call to the
// scalar codec function. The four-state path copies nsq into every lane of a Trellis, then for
// each subframe refilters the pitch history if needed, rescales to the new gain and quantizes, in
// that order. Decisions come out decision_delay samples late, so q and xq are written behind the
// current position and flush_decisions delivers the remainder. The buffer indices in nsq move on
// with every sample, while smpl_buf_idx, the position in the decision rings, runs downwards across
// subframes.
constexpr int kStates = MAX_DEL_DEC_STATES;
// Sizes lpc_Q14 and x_sc_Q10, so a subframe must not be longer than this.
constexpr int kSubframeMax = MAX_FRAME_LENGTH / NB_SUBFR;

// One decision state's history, as the scalar code keeps it.
struct DecisionState {
  // The arrays of DECISION_DELAY entries are rings that fill downwards, so a higher index,
  // wrapped, is an older sample. rand_state holds the seed after each sample and marks the path
  // taken: states whose entries differ at the oldest sample are treated as having different pasts.
  std::int32_t rand_state[DECISION_DELAY];
  std::int32_t q_Q10[DECISION_DELAY];
  std::int32_t xq_Q10[DECISION_DELAY];
  std::int32_t pred_Q16[DECISION_DELAY];
  std::int32_t shape_Q10[DECISION_DELAY];
  // Kept per sample because a delayed sample may be written out after the subframe gain has
  // changed.
  std::int32_t gain_Q16[DECISION_DELAY];
  // The first NSQ_LPC_BUF_LENGTH entries are history from before the subframe; sample i is stored
  // at NSQ_LPC_BUF_LENGTH + i.
  std::int32_t lpc_Q14[kSubframeMax + NSQ_LPC_BUF_LENGTH];
  std::int32_t lf_ar_Q12;
  std::int32_t seed;
  // Travels with every copy, so it names the seed at which the whole surviving path began; the
  // final winner's value goes to control->Seed.
  std::int32_t seed_init;
  std::int32_t rd_Q10;
};

// The four states; the shaping filter's state is kept transposed, one vector
// per filter section with a lane per decision state.
struct Trellis {
  DecisionState states[kStates];
  StateLanes::Vec shaping[MAX_SHAPE_LPC_ORDER];

  // Runs for sample lpc_index before that sample's results are stored, so it copies the
  // NSQ_LPC_BUF_LENGTH outputs that end at the previous sample; older ones are not read again.
  // gain_Q16 is left out because every state stores the same gain in the same slot. A new history
  // field has to be added here too, or a replaced state would mix two paths.
  void copy_state(int to, int from, int lpc_index) {
    DecisionState& dst = states[to];
    const DecisionState& src = states[from];
    std::memcpy(dst.rand_state, src.rand_state, sizeof src.rand_state);
    std::memcpy(dst.q_Q10, src.q_Q10, sizeof src.q_Q10);
    std::memcpy(dst.pred_Q16, src.pred_Q16, sizeof src.pred_Q16);
    std::memcpy(dst.shape_Q10, src.shape_Q10, sizeof src.shape_Q10);
    std::memcpy(dst.xq_Q10, src.xq_Q10, sizeof src.xq_Q10);
    for (auto& section : shaping) StateLanes::set(section, to, StateLanes::get(section, from));
    std::memcpy(&dst.lpc_Q14[lpc_index], &src.lpc_Q14[lpc_index], NSQ_LPC_BUF_LENGTH * sizeof(std::int32_t));
    dst.lf_ar_Q12 = src.lf_ar_Q12;
    dst.seed = src.seed;
    dst.seed_init = src.seed_init;
    dst.rd_Q10 = src.rd_Q10;
  }

  // On a tie the lowest index wins, the same rule as first_lane_of_extreme; another tie rule could
  // change the output bits.
  int lowest_rd() const {
    int winner = 0;
    for (int k = 1; k < kStates; ++k) {
      if (states[k].rd_Q10 < states[winner].rd_Q10) winner = k;
    }
    return winner;
  }
};

// The per-subframe settings of the quantizer.
struct SubframeSettings {
  StateLanes::Vec warping_factor;
  StateLanes::Vec ar_factors[MAX_SHAPE_LPC_ORDER];
  int sigtype;
  const std::int16_t* b_Q14;
  const std::int16_t* ar_shp_Q13;
  int lag;
  // Two 16-bit taps: the low half weights the two outer samples around the lag, the high half the
  // middle one.
  std::int32_t harm_shape_fir_packed_Q14;
  int tilt_Q14;
  std::int32_t lf_shp_Q14;
  std::int32_t gain_Q16;
  int lambda_Q10;
  int offset_Q10;
  int length;
  // Counts subframes since the decision delay last started, not the position in the frame: it goes
  // back to 0 after the flush in mid-frame.
  int subfr;
  int shaping_order;
  int warping_Q16;
  int decision_delay;
};

// The warped shaping filter of all four states for one sample; returns the
// filter outputs n_AR in Q11.
inline StateLanes::Vec shaping_feedback(StateLanes::Vec* section, StateLanes::Vec newest_lpc_Q14,
                                        const SubframeSettings& s) {
  using Lanes = StateLanes;
  const Lanes::Vec warping = s.warping_factor;
  // tmp1 and tmp2 take turns holding a section's new value, which is stored only after the old
  // value has been used for the next section. Storing it earlier would feed the new value into the
  // chain twice.
  Lanes::Vec tmp2 = Lanes::add(newest_lpc_Q14, Lanes::mul_w_b(section[0], warping));
  Lanes::Vec tmp1 = Lanes::add(section[0], Lanes::mul_w_b(Lanes::sub(section[1], tmp2), warping));
  section[0] = tmp2;
  Lanes::Vec n_ar = Lanes::mul_w_b(tmp2, s.ar_factors[0]);
  // Each pass handles two sections and reads section[j + 1], so the order must be even. With order
  // 16, j runs from 2 to 14 and the last read is section[15]; with order 2 the loop is skipped.
  for (int j = 2; j < s.shaping_order; j += 2) {
    tmp2 = Lanes::add(section[j - 1], Lanes::mul_w_b(Lanes::sub(section[j], tmp1), warping));
    section[j - 1] = tmp1;
    n_ar = Lanes::add(n_ar, Lanes::mul_w_b(tmp1, s.ar_factors[j - 1]));
    tmp1 = Lanes::add(section[j], Lanes::mul_w_b(Lanes::sub(section[j + 1], tmp2), warping));
    section[j] = tmp2;
    n_ar = Lanes::add(n_ar, Lanes::mul_w_b(tmp2, s.ar_factors[j]));
  }
  section[s.shaping_order - 1] = tmp1;
  return Lanes::add(n_ar, Lanes::mul_w_b(tmp1, s.ar_factors[s.shaping_order - 1]));
}

// One subframe: the quantizer proper.
inline void quantize_subframe(SKP_Silk_nsq_state* nsq, Trellis& trellis, const SubframeSettings& s,
                              const PredictionTaps& taps, const CandidateSettings& c, const std::int32_t x_Q10[], SKP_int8 q[],
                              SKP_int16 xq[], std::int32_t sLTP_Q16[], int& smpl_buf_idx) {
  // Both lag pointers are set once and step along with the samples. What they read was written by
  // earlier samples through the delayed output below, which is why decision_delay is held below
  // the lag.
  const std::int32_t* shp_lag_ptr = &nsq->sLTP_shp_Q10[nsq->sLTP_shp_buf_idx - s.lag + HARM_SHAPE_FIR_TAPS / 2];
  const std::int32_t* pred_lag_ptr = &sLTP_Q16[nsq->sLTP_buf_idx - s.lag + LTP_ORDER / 2];
  const std::int16_t* b_Q14 = s.b_Q14;

  for (int i = 0; i < s.length; ++i) {
    std::int32_t ltp_pred_Q14 = 0;
    if (s.sigtype == SIG_TYPE_VOICED) {
      ltp_pred_Q14 = mul_w_b(pred_lag_ptr[0], b_Q14[0]);
      ltp_pred_Q14 = mla_w_b(ltp_pred_Q14, pred_lag_ptr[-1], b_Q14[1]);
      ltp_pred_Q14 = mla_w_b(ltp_pred_Q14, pred_lag_ptr[-2], b_Q14[2]);
      ltp_pred_Q14 = mla_w_b(ltp_pred_Q14, pred_lag_ptr[-3], b_Q14[3]);
      ltp_pred_Q14 = mla_w_b(ltp_pred_Q14, pred_lag_ptr[-4], b_Q14[4]);
      ++pred_lag_ptr;
    }
    std::int32_t n_ltp_Q14 = 0;
    // Without a lag the pointer is not read and the harmonic term stays 0.
    if (s.lag > 0) {
      n_ltp_Q14 = mul_w_b(shp_lag_ptr[0] + shp_lag_ptr[-2], s.harm_shape_fir_packed_Q14);
      n_ltp_Q14 = mla_w_t(n_ltp_Q14, shp_lag_ptr[-1], s.harm_shape_fir_packed_Q14);
      // A Q10 sample times a Q14 tap, less 16 bits, is Q8; six more bits bring it to Q14, to match
      // ltp_pred_Q14.
      n_ltp_Q14 <<= 6;
      ++shp_lag_ptr;
    }

    alignas(16) std::int32_t newest_lpc_Q14[kStates];
    alignas(16) std::int32_t lpc_pred_Q10[kStates];
    alignas(16) std::int32_t dither[kStates];
    for (int k = 0; k < kStates; ++k) {
      DecisionState& dd = trellis.states[k];
      dd.seed = next_random(dd.seed);
      // The sign bit spread over the word: -1 makes the candidate code negate the residual and
      // later the excitation, 0 leaves both alone.
      dither[k] = dd.seed >> 31;
      const std::int32_t* newest = &dd.lpc_Q14[NSQ_LPC_BUF_LENGTH - 1 + i];
      newest_lpc_Q14[k] = newest[0];
      lpc_pred_Q10[k] = predict(newest, taps);
    }

    alignas(16) std::int32_t n_ar_Q11[kStates];
    StateLanes::store(n_ar_Q11, shaping_feedback(trellis.shaping, StateLanes::load(newest_lpc_Q14), s));

    const DecisionState* dd = trellis.states;
    StateInputs in;
    in.n_ar_Q11 = _mm_load_si128(reinterpret_cast<const Quad*>(n_ar_Q11));
    in.lf_ar_Q12 = _mm_setr_epi32(dd[0].lf_ar_Q12, dd[1].lf_ar_Q12, dd[2].lf_ar_Q12, dd[3].lf_ar_Q12);
    // smpl_buf_idx still points at the previous sample here; it moves only after the candidates
    // are computed.
    in.shape_Q10 = _mm_setr_epi32(dd[0].shape_Q10[smpl_buf_idx], dd[1].shape_Q10[smpl_buf_idx],
                                  dd[2].shape_Q10[smpl_buf_idx], dd[3].shape_Q10[smpl_buf_idx]);
    in.lpc_pred_Q10 = _mm_load_si128(reinterpret_cast<const Quad*>(lpc_pred_Q10));
    in.dither = _mm_load_si128(reinterpret_cast<const Quad*>(dither));
    in.rd_Q10 = _mm_setr_epi32(dd[0].rd_Q10, dd[1].rd_Q10, dd[2].rd_Q10, dd[3].rd_Q10);
    CandidateLanes ranks[2];
    choose_levels_in_lanes(in, c, x_Q10[i], (ltp_pred_Q14 - n_ltp_Q14) >> 4, rshift_round(ltp_pred_Q14, 4),
                           ranks);
    CandidateLanes& chosen = ranks[0];
    CandidateLanes& second = ranks[1];

    // Steps to the slot for this sample. If the index goes from 5 to 4 and the delay is 10,
    // last_smple_idx is 14, the slot filled ten samples ago. When the delay equals the ring size,
    // both indices are the same slot, so the old entry must be read before the state update below
    // overwrites it.
    smpl_buf_idx = (smpl_buf_idx - 1) & DECISION_DELAY_MASK;
    const int last_smple_idx = (smpl_buf_idx + s.decision_delay) & DECISION_DELAY_MASK;

    // The winner, the states that no longer share its past (they pay a
    // penalty), and the worst first and best second candidates, in lanes.
    Quad chosen_rd = _mm_load_si128(reinterpret_cast<const Quad*>(chosen.rd_Q10));
    Quad second_rd = _mm_load_si128(reinterpret_cast<const Quad*>(second.rd_Q10));
    // Picked before the penalties are added. The winner matches its own rand_state and so pays
    // none.
    const int winner = first_lane_of_extreme<false>(chosen_rd);
    const Quad rand_states = _mm_setr_epi32(dd[0].rand_state[last_smple_idx], dd[1].rand_state[last_smple_idx],
                                            dd[2].rand_state[last_smple_idx], dd[3].rand_state[last_smple_idx]);
    const Quad winner_rand_state = _mm_set1_epi32(dd[winner].rand_state[last_smple_idx]);
    // 134217727 for a state whose oldest seed differs from the winner's, else 0. It goes on both
    // candidates, which makes such a state the likely one to be replaced and an unlikely source.
    // Its oldest sample can no longer be chosen, since the winner's is about to be written out.
    const Quad penalty =
        _mm_andnot_si128(_mm_cmpeq_epi32(rand_states, winner_rand_state), _mm_set1_epi32(SKP_int32_MAX >> 4));
    chosen_rd = _mm_add_epi32(chosen_rd, penalty);
    second_rd = _mm_add_epi32(second_rd, penalty);
    // Stored back because the replacement and the state update read the costs from these arrays.
    store_quad(chosen.rd_Q10, chosen_rd);
    store_quad(second.rd_Q10, second_rd);
    const int rd_max_ind = first_lane_of_extreme<true>(chosen_rd);
    const int rd_min_ind = first_lane_of_extreme<false>(second_rd);
    const std::int32_t rd_max_Q10 = chosen.rd_Q10[rd_max_ind];
    const std::int32_t rd_min_Q10 = second.rd_Q10[rd_min_ind];
    // At most one state is replaced per sample. With first costs 50, 90, 60, 70 and second costs
    // 80, 95, 100, 110, the worst first is 90 in state 1 and the best second 80 in state 0: state
    // 1 takes over state 0's past and continues with its second level. On equal costs nothing
    // changes.
    if (rd_min_Q10 < rd_max_Q10) {
      trellis.copy_state(rd_max_ind, rd_min_ind, i);
      chosen.q_Q10[rd_max_ind] = second.q_Q10[rd_min_ind];
      chosen.rd_Q10[rd_max_ind] = second.rd_Q10[rd_min_ind];
      chosen.xq_Q14[rd_max_ind] = second.xq_Q14[rd_min_ind];
      chosen.lf_ar_Q12[rd_max_ind] = second.lf_ar_Q12[rd_min_ind];
      chosen.ltp_shp_Q10[rd_max_ind] = second.ltp_shp_Q10[rd_min_ind];
      chosen.lpc_exc_Q16[rd_max_ind] = second.lpc_exc_Q16[rd_min_ind];
    }

    const DecisionState& best = trellis.states[winner];
    // After a start or restart, the first decision_delay samples have nothing old enough to write.
    // In later subframes the index may be negative: with a delay of 30, sample 5 writes q[-25], in
    // the previous subframe.
    if (s.subfr > 0 || i >= s.decision_delay) {
      q[i - s.decision_delay] = static_cast<SKP_int8>(best.q_Q10[last_smple_idx] >> 10);
      xq[i - s.decision_delay] = static_cast<SKP_int16>(
          saturate16(rshift_round(mul_w_w(best.xq_Q10[last_smple_idx], best.gain_Q16[last_smple_idx]), 10)));
      nsq->sLTP_shp_Q10[nsq->sLTP_shp_buf_idx - s.decision_delay] = best.shape_Q10[last_smple_idx];
      sLTP_Q16[nsq->sLTP_buf_idx - s.decision_delay] = best.pred_Q16[last_smple_idx];
    }
    // Both indices advance even when nothing was written, so index minus decision_delay remains
    // the place of the delayed sample.
    nsq->sLTP_shp_buf_idx++;
    nsq->sLTP_buf_idx++;

    for (int k = 0; k < kStates; ++k) {
      DecisionState& state = trellis.states[k];
      state.lf_ar_Q12 = chosen.lf_ar_Q12[k];
      state.lpc_Q14[NSQ_LPC_BUF_LENGTH + i] = chosen.xq_Q14[k];
      state.xq_Q10[smpl_buf_idx] = chosen.xq_Q14[k] >> 4;
      state.q_Q10[smpl_buf_idx] = chosen.q_Q10[k];
      state.pred_Q16[smpl_buf_idx] = chosen.lpc_exc_Q16[k];
      state.shape_Q10[smpl_buf_idx] = chosen.ltp_shp_Q10[k];
      // Adding the integer level, for example -1 for -1024, makes the seed depend on the levels
      // chosen, so paths that part get different rand_state entries.
      state.seed = state.seed + (chosen.q_Q10[k] >> 10);
      state.rand_state[smpl_buf_idx] = state.seed;
      state.rd_Q10 = chosen.rd_Q10[k];
      state.gain_Q16[smpl_buf_idx] = s.gain_Q16;
    }
  }
  // Moves the newest outputs to the front as history for the next subframe. The memcpy needs
  // s.length to be at least NSQ_LPC_BUF_LENGTH, or the ranges would overlap.
  for (DecisionState& dd : trellis.states) {
    std::memcpy(dd.lpc_Q14, &dd.lpc_Q14[s.length], NSQ_LPC_BUF_LENGTH * sizeof(std::int32_t));
  }
}

// Rescales the states when the gain changes, and the input to the new gain.
inline void scale_states(SKP_Silk_nsq_state* nsq, Trellis& trellis, const SKP_int16 x[], std::int32_t x_sc_Q10[],
                         int subfr_length, const SKP_int16 sLTP[], std::int32_t sLTP_Q16[], int subfr,
                         int ltp_scale_Q14, const SKP_int32 gains_Q16[NB_SUBFR], const SKP_int pitchL[NB_SUBFR]) {
  // The gain is raised to at least 1 to avoid a division by zero, and the inverse is capped so
  // that it fits the signed 16-bit factor used on the input below.
  std::int32_t inv_gain_Q16 = SKP_INVERSE32_varQ(gains_Q16[subfr] > 1 ? gains_Q16[subfr] : 1, 32);
  inv_gain_Q16 = inv_gain_Q16 < SKP_int16_MAX ? inv_gain_Q16 : SKP_int16_MAX;
  const int lag = pitchL[subfr];

  if (nsq->rewhite_flag) {
    std::int32_t inv_gain_Q32 = inv_gain_Q16 << 16;
    // Only the first subframe of a frame has its long-term history scaled by ltp_scale_Q14. Q32
    // times Q14, less 16 bits, is Q30; the shift by 2 restores Q32.
    if (subfr == 0) inv_gain_Q32 = mul_w_b(inv_gain_Q32, ltp_scale_Q14) << 2;
    // Starts at the oldest sample the five prediction taps can reach in this subframe.
    for (int i = nsq->sLTP_buf_idx - lag - LTP_ORDER / 2; i < nsq->sLTP_buf_idx; ++i) {
      sLTP_Q16[i] = mul_w_b(inv_gain_Q32, sLTP[i]);
    }
  }

  if (inv_gain_Q16 != nsq->prev_inv_gain_Q16) {
    // The ratio of new to old inverse gain, 65536 meaning no change. Everything held in the old
    // gain's scale is multiplied by it.
    const std::int32_t gain_adj_Q16 = SKP_DIV32_varQ(inv_gain_Q16, nsq->prev_inv_gain_Q16, 16);
    for (int i = nsq->sLTP_shp_buf_idx - subfr_length * NB_SUBFR; i < nsq->sLTP_shp_buf_idx; ++i) {
      nsq->sLTP_shp_Q10[i] = mul_w_w(gain_adj_Q16, nsq->sLTP_shp_Q10[i]);
    }
    // After refiltering, the loop above has already built this history with the new gain; scaling
    // it here would apply the change twice.
    if (nsq->rewhite_flag == 0) {
      for (int i = nsq->sLTP_buf_idx - lag - LTP_ORDER / 2; i < nsq->sLTP_buf_idx; ++i) {
        sLTP_Q16[i] = mul_w_w(gain_adj_Q16, sLTP_Q16[i]);
      }
    }
    for (int k = 0; k < kStates; ++k) {
      DecisionState& dd = trellis.states[k];
      dd.lf_ar_Q12 = mul_w_w(gain_adj_Q16, dd.lf_ar_Q12);
      for (int i = 0; i < NSQ_LPC_BUF_LENGTH; ++i) dd.lpc_Q14[i] = mul_w_w(gain_adj_Q16, dd.lpc_Q14[i]);
      for (auto& section : trellis.shaping) {
        StateLanes::set(section, k, mul_w_w(gain_adj_Q16, StateLanes::get(section, k)));
      }
      // xq_Q10 and q_Q10 are left alone: each xq_Q10 entry is later multiplied by the gain stored
      // beside it, and levels do not depend on the gain.
      for (int i = 0; i < DECISION_DELAY; ++i) {
        dd.pred_Q16[i] = mul_w_w(gain_adj_Q16, dd.pred_Q16[i]);
        dd.shape_Q10[i] = mul_w_w(gain_adj_Q16, dd.shape_Q10[i]);
      }
    }
  }

  // For a gain of 4.0 (262144) the inverse is 16384, so an input of 1000 gives 16384000 >> 6 =
  // 256000, which is 250 in Q10.
  for (int i = 0; i < subfr_length; ++i) x_sc_Q10[i] = mul_b_b(x[i], inv_gain_Q16) >> 6;
  nsq->prev_inv_gain_Q16 = inv_gain_Q16;
}

// Writes the oldest undecided samples of state `winner` to the outputs.
inline void flush_decisions(const DecisionState& best, int smpl_buf_idx, int decision_delay, SKP_int8 q[],
                            SKP_int16 pxq[], std::int32_t* shape_out, std::int32_t* pred_out) {
  // Starts one slot past the oldest undecided sample and steps down before each read. With
  // smpl_buf_idx 4 and a delay of 10 it visits slots 13 to 4, oldest first, and fills q[-10] to
  // q[-1].
  int last_smple_idx = smpl_buf_idx + decision_delay;
  for (int i = 0; i < decision_delay; ++i) {
    last_smple_idx = (last_smple_idx - 1) & DECISION_DELAY_MASK;
    q[i - decision_delay] = static_cast<SKP_int8>(best.q_Q10[last_smple_idx] >> 10);
    pxq[i - decision_delay] = static_cast<SKP_int16>(
        saturate16(rshift_round(mul_w_w(best.xq_Q10[last_smple_idx], best.gain_Q16[last_smple_idx]), 10)));
    shape_out[i] = best.shape_Q10[last_smple_idx];
    // Null when the caller is about to rebuild the prediction history anyway.
    if (pred_out != nullptr) pred_out[i] = best.pred_Q16[last_smple_idx];
  }
}

// Whether the settings are the ones the vector code handles: four decision
// states (the highest complexity) and filters of even order up to 16.
inline bool runs_four_states(const SKP_Silk_encoder_state* enc) {
  // shaping_feedback touches two sections even before its loop and then works in pairs, hence the
  // even order of at least 2.
  return enc->nStatesDelayedDecision == kStates && enc->shapingLPCOrder % 2 == 0 && enc->shapingLPCOrder >= 2 &&
         enc->shapingLPCOrder <= MAX_SHAPE_LPC_ORDER && enc->predictLPCOrder <= 16;
}

// The quantizer for one frame, four decision states.
inline void nsq_del_dec_four_states(SKP_Silk_encoder_state* enc, SKP_Silk_encoder_control* control,
                                    SKP_Silk_nsq_state* nsq, const SKP_int16 x[], SKP_int8 q[],
                                    const SKP_int lsf_interp_factor_Q2, const SKP_int16 pred_coef_Q12[],
                                    const SKP_int16 ltp_coef_Q14[], const SKP_int16 ar2_Q13[],
                                    const SKP_int harm_shape_gain_Q14[], const SKP_int tilt_Q14[],
                                    const SKP_int32 lf_shp_Q14[], const SKP_int32 gains_Q16[],
                                    const SKP_int lambda_Q10, const SKP_int ltp_scale_Q14) {
  const int frame_length = enc->frame_length;
  // scale_states fills x_sc_Q10 for this length while quantize_subframe reads enc->subfr_length
  // samples, so the two must agree.
  const int subfr_length = frame_length / NB_SUBFR;
  int lag = nsq->lagPrev;

  alignas(32) Trellis trellis;
  // Zeroed rings give all states equal rand_state entries, so no penalty arises until the oldest
  // slot holds a real sample.
  std::memset(&trellis, 0, sizeof trellis);
  for (int k = 0; k < kStates; ++k) {
    DecisionState& dd = trellis.states[k];
    // The states get the four different seeds 0 to 3, rotated by control->Seed: 2 gives 2, 3, 0,
    // 1.
    dd.seed = (k + control->Seed) & 3;
    dd.seed_init = dd.seed;
    dd.rd_Q10 = 0;
    dd.lf_ar_Q12 = nsq->sLF_AR_shp_Q12;
    // Slot 0 is where smpl_buf_idx starts, so the first sample reads this as its previous shaped
    // sample.
    dd.shape_Q10[0] = nsq->sLTP_shp_Q10[frame_length - 1];
    std::memcpy(dd.lpc_Q14, nsq->sLPC_Q14, NSQ_LPC_BUF_LENGTH * sizeof(std::int32_t));
    for (int j = 0; j < MAX_SHAPE_LPC_ORDER; ++j) StateLanes::set(trellis.shaping[j], k, nsq->sAR2_Q14[j]);
  }

  const int offset_Q10 = SKP_Silk_Quantization_Offsets_Q10[control->sigtype][control->QuantOffsetType];
  int smpl_buf_idx = 0;
  int decision_delay = min_int(DECISION_DELAY, subfr_length);
  if (control->sigtype == SIG_TYPE_VOICED) {
    // Keeps the newest prediction tap on samples already written. For a lag of 32 the delay is at
    // most 29: sample n reads up to n - 30, which is just what sample n - 1 wrote.
    for (int k = 0; k < NB_SUBFR; ++k) decision_delay = min_int(decision_delay, control->pitchL[k] - LTP_ORDER / 2 - 1);
  } else if (lag > 0) {
    decision_delay = min_int(decision_delay, lag - LTP_ORDER / 2 - 1);
  }
  const int lsf_interpolation_flag = lsf_interp_factor_Q2 == (1 << 2) ? 0 : 1;

  std::int32_t sLTP_Q16[2 * MAX_FRAME_LENGTH];
  SKP_int16 sLTP[2 * MAX_FRAME_LENGTH];
  std::int32_t x_sc_Q10[kSubframeMax];
  SKP_int16* pxq = &nsq->xq[frame_length];
  // The first frame_length entries hold the previous frame; this frame is appended after them.
  nsq->sLTP_shp_buf_idx = frame_length;
  nsq->sLTP_buf_idx = frame_length;
  int subfr = 0;
  SubframeSettings s{};
  PredictionTaps taps;
  for (int k = 0; k < NB_SUBFR; ++k) {
    // With interpolation, subframes 0 and 1 use the first coefficient set and 2 and 3 the second;
    // without it, all four use the second.
    const SKP_int16* a_Q12 = &pred_coef_Q12[((k >> 1) | (1 - lsf_interpolation_flag)) * MAX_LPC_ORDER];
    // A gain of 1000 gives 250 for each outer tap and 500 for the middle one, 1000 in total.
    const std::int32_t harm_packed = (harm_shape_gain_Q14[k] >> 2) |
                                     static_cast<std::int32_t>(static_cast<std::uint32_t>(harm_shape_gain_Q14[k] >> 1) << 16);
    nsq->rewhite_flag = 0;
    if (control->sigtype == SIG_TYPE_VOICED) {
      lag = control->pitchL[k];
      // The mask is 1 with interpolation, so the history is refiltered at subframes 0 and 2, where
      // the coefficients change; without it the mask is 3 and only subframe 0 qualifies.
      if ((k & (3 - (lsf_interpolation_flag << 1))) == 0) {
        if (k == 2) {
          // The filter below runs over nsq->xq up to this subframe, so the pending samples must be
          // decided first. The other states are penalised because the output now follows the
          // winner's path, and the delay starts afresh.
          const int winner = trellis.lowest_rd();
          for (int i = 0; i < kStates; ++i) {
            if (i != winner) trellis.states[i].rd_Q10 += SKP_int32_MAX >> 4;
          }
          flush_decisions(trellis.states[winner], smpl_buf_idx, decision_delay, q, pxq,
                          &nsq->sLTP_shp_Q10[nsq->sLTP_shp_buf_idx - decision_delay], nullptr);
          subfr = 0;
        }
        // Reaches back predictLPCOrder samples further than scale_states reads. The filter starts
        // from a zero state, so its first outputs lack real history and are not used.
        const int start_idx = frame_length - lag - enc->predictLPCOrder - LTP_ORDER / 2;
        SKP_int32 filt_state[MAX_LPC_ORDER] = {};
        SKP_Silk_MA_Prediction(&nsq->xq[start_idx + k * enc->subfr_length], a_Q12, filt_state, sLTP + start_idx,
                               frame_length - start_idx, enc->predictLPCOrder);
        nsq->sLTP_buf_idx = frame_length;
        nsq->rewhite_flag = 1;
      }
    }

    // Must come after the refiltering, whose result it scales, and before the quantizer, which
    // reads x_sc_Q10 and expects states in the new gain's scale.
    scale_states(nsq, trellis, x, x_sc_Q10, subfr_length, sLTP, sLTP_Q16, k, ltp_scale_Q14, gains_Q16,
                 control->pitchL);

    s.sigtype = control->sigtype;
    s.b_Q14 = &ltp_coef_Q14[k * LTP_ORDER];
    s.ar_shp_Q13 = &ar2_Q13[k * MAX_SHAPE_LPC_ORDER];
    s.lag = lag;
    s.harm_shape_fir_packed_Q14 = harm_packed;
    s.tilt_Q14 = tilt_Q14[k];
    s.lf_shp_Q14 = lf_shp_Q14[k];
    s.gain_Q16 = gains_Q16[k];
    s.lambda_Q10 = lambda_Q10;
    s.offset_Q10 = offset_Q10;
    s.length = enc->subfr_length;
    s.subfr = subfr++;
    s.shaping_order = enc->shapingLPCOrder;
    s.warping_Q16 = enc->warping_Q16;
    s.decision_delay = decision_delay;
    s.warping_factor = StateLanes::factor(enc->warping_Q16);
    for (int j = 0; j < MAX_SHAPE_LPC_ORDER; ++j) s.ar_factors[j] = StateLanes::factor(s.ar_shp_Q13[j]);
    taps.prepare(a_Q12, enc->predictLPCOrder);
    CandidateSettings candidate_settings;
    candidate_settings.prepare(s.tilt_Q14, s.lf_shp_Q14, offset_Q10, lambda_Q10);
    quantize_subframe(nsq, trellis, s, taps, candidate_settings, x_sc_Q10, q, pxq, sLTP_Q16, smpl_buf_idx);

    // The flushes and delayed writes count back from these advanced pointers.
    x += enc->subfr_length;
    q += enc->subfr_length;
    pxq += enc->subfr_length;
  }

  const int winner = trellis.lowest_rd();
  const DecisionState& best = trellis.states[winner];
  control->Seed = best.seed_init;
  flush_decisions(best, smpl_buf_idx, decision_delay, q, pxq, &nsq->sLTP_shp_Q10[nsq->sLTP_shp_buf_idx - decision_delay],
                  &sLTP_Q16[nsq->sLTP_buf_idx - decision_delay]);
  // quantize_subframe copied these entries to the front but left them in place, so they are still
  // the last outputs of the frame.
  std::memcpy(nsq->sLPC_Q14, &best.lpc_Q14[enc->subfr_length], NSQ_LPC_BUF_LENGTH * sizeof(std::int32_t));
  for (int j = 0; j < MAX_SHAPE_LPC_ORDER; ++j) nsq->sAR2_Q14[j] = StateLanes::get(trellis.shaping[j], winner);
  nsq->sLF_AR_shp_Q12 = best.lf_ar_Q12;
  nsq->lagPrev = control->pitchL[NB_SUBFR - 1];
  // Makes this frame the history of the next. It has to follow the final flush, which fills the
  // last decision_delay entries of both buffers.
  std::memcpy(nsq->xq, &nsq->xq[frame_length], frame_length * sizeof(SKP_int16));
  std::memcpy(nsq->sLTP_shp_Q10, &nsq->sLTP_shp_Q10[frame_length], frame_length * sizeof(std::int32_t));
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

// The choice is made anew on each call; the state carried between frames is in nsq, whichever path
// runs.
void nsq_del_dec(SKP_Silk_encoder_state* enc, SKP_Silk_encoder_control* control, SKP_Silk_nsq_state* nsq,
                     const SKP_int16 x[], SKP_int8 q[], const SKP_int lsf_interp_factor_Q2,
                     const SKP_int16 pred_coef_Q12[], const SKP_int16 ltp_coef_Q14[], const SKP_int16 ar2_Q13[],
                     const SKP_int harm_shape_gain_Q14[], const SKP_int tilt_Q14[], const SKP_int32 lf_shp_Q14[],
                     const SKP_int32 gains_Q16[], const SKP_int lambda_Q10, const SKP_int ltp_scale_Q14) {
  if (runs_four_states(enc)) {
    nsq_del_dec_four_states(enc, control, nsq, x, q, lsf_interp_factor_Q2, pred_coef_Q12, ltp_coef_Q14, ar2_Q13,
                            harm_shape_gain_Q14, tilt_Q14, lf_shp_Q14, gains_Q16, lambda_Q10, ltp_scale_Q14);
  } else {
    SKP_Silk_NSQ_del_dec_c(enc, control, nsq, x, q, lsf_interp_factor_Q2, pred_coef_Q12, ltp_coef_Q14, ar2_Q13,
                           harm_shape_gain_Q14, tilt_Q14, lf_shp_Q14, gains_Q16, lambda_Q10, ltp_scale_Q14);
  }
}

}  // namespace silk::codec_simd::SILK_LEVEL

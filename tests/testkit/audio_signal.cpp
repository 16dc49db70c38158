// PCM parsing and FFT-based cross-correlation of whole clips.
#include "testkit/audio_signal.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace silk::testing {
namespace {

using Complex = std::complex<double>;
using Spectrum = std::vector<Complex>;

// Plain product: std::complex's operator* guards against infinities and NaN
// through a slow library call, and these values are always finite.
Complex times(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// In-place radix-2 FFT with the roots of unity of its size in `roots`
// (exp(-2 pi i k / n) for k < n / 2); the inverse is left unscaled.
void fft(Spectrum& values, const Spectrum& roots, bool inverse) {
  const std::size_t n = values.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(values[i], values[j]);
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const std::size_t stride = n / length;
    for (std::size_t start = 0; start < n; start += length) {
      for (std::size_t k = 0; k < length / 2; ++k) {
        const Complex root = inverse ? std::conj(roots[k * stride]) : roots[k * stride];
        const Complex even = values[start + k];
        const Complex odd = times(values[start + k + length / 2], root);
        values[start + k] = even + odd;
        values[start + k + length / 2] = even - odd;
      }
    }
  }
}

Spectrum roots_of_unity(std::size_t n) {
  Spectrum roots(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k) {
    roots[k] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
  }
  return roots;
}

// dots[lag + max_lag] = sum over i of earlier[i] * later[i + lag], for every
// lag in [-max_lag, max_lag]. Done in blocks of `earlier` small enough for
// the cache, both blocks in one complex FFT (earlier real, later imaginary).
std::vector<double> cross_products(const Pcm& earlier, const Pcm& later, long max_lag) {
  std::size_t size = 16384;
  while (size < static_cast<std::size_t>(4 * max_lag)) size <<= 1;
  const long block = static_cast<long>(size) - 2 * max_lag;
  const long nb = static_cast<long>(later.size());
  const Spectrum roots = roots_of_unity(size);
  std::vector<double> dots(static_cast<std::size_t>(2 * max_lag + 1), 0.0);
  Spectrum values(size);
  Spectrum products(size);
  for (long start = 0; start < static_cast<long>(earlier.size()); start += block) {
    std::fill(values.begin(), values.end(), Complex());
    const long length = std::min(block, static_cast<long>(earlier.size()) - start);
    for (long i = 0; i < length; ++i) values[static_cast<std::size_t>(i)].real(earlier[static_cast<std::size_t>(start + i)]);
    for (long j = 0; j < length + 2 * max_lag; ++j) {
      const long at = start - max_lag + j;
      if (at >= 0 && at < nb) values[static_cast<std::size_t>(j)].imag(later[static_cast<std::size_t>(at)]);
    }
    fft(values, roots, false);
    // Split the two spectra apart and multiply conj(E) by L in place.
    for (std::size_t k = 0; k < size; ++k) {
      const Complex mirror = std::conj(values[(size - k) % size]);
      const Complex e = (values[k] + mirror) * 0.5;
      const Complex difference = values[k] - mirror;
      const Complex l(difference.imag() * 0.5, -difference.real() * 0.5);  // difference / 2i
      products[k] = times(std::conj(e), l);
    }
    fft(products, roots, true);
    for (std::size_t k = 0; k < dots.size(); ++k) dots[k] += products[k].real() / static_cast<double>(size);
  }
  return dots;
}

// energy[i] = sum of squares of the first i samples.
std::vector<double> running_energy(const Pcm& pcm) {
  std::vector<double> energy(pcm.size() + 1, 0.0);
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    energy[i + 1] = energy[i] + static_cast<double>(pcm[i]) * static_cast<double>(pcm[i]);
  }
  return energy;
}

}  // namespace

Pcm pcm_from_bytes(std::string_view bytes) {
  Pcm pcm(bytes.size() / 2);
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    const auto low = static_cast<std::uint8_t>(bytes[2 * i]);
    const auto high = static_cast<std::uint8_t>(bytes[2 * i + 1]);
    pcm[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  return pcm;
}

Alignment best_alignment(const Pcm& earlier, const Pcm& later, long max_lag) {
  if (earlier.empty() || later.empty()) return {};
  const long na = static_cast<long>(earlier.size());
  const long nb = static_cast<long>(later.size());
  max_lag = std::clamp(max_lag, 0L, std::max(na, nb) - 1);

  const std::vector<double> dots = cross_products(earlier, later, max_lag);
  const std::vector<double> energy_a = running_energy(earlier);
  const std::vector<double> energy_b = running_energy(later);
  // A sliver of overlap would match by chance: half the shorter clip at least.
  const long least_overlap = std::max(1L, std::min(na, nb) / 2);
  Alignment best;
  bool found = false;
  for (long lag = -max_lag; lag <= max_lag; ++lag) {
    const long first = std::max(0L, -lag);
    const long end = std::min(na, nb - lag);
    if (end - first < least_overlap) continue;
    const double ea = energy_a[static_cast<std::size_t>(end)] - energy_a[static_cast<std::size_t>(first)];
    const double eb = energy_b[static_cast<std::size_t>(end + lag)] - energy_b[static_cast<std::size_t>(first + lag)];
    if (ea <= 0.0 || eb <= 0.0) continue;
    const double correlation = dots[static_cast<std::size_t>(lag + max_lag)] / std::sqrt(ea * eb);
    if (!found || correlation > best.correlation) best = {correlation, lag};
    found = true;
  }
  return best;
}

}  // namespace silk::testing

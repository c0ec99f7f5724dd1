#pragma once
// The toolkit-neutral component base: what the form designer's component class
// gives the serial components. A component is either being loaded from its
// stored settings (setters store, CheckResult returns codes instead of raising)
// or live; LoadingFinished runs once loading ends.

namespace vk {

class TComponent {
 public:
  virtual ~TComponent() = default;

  // The form-loading step: BeginLoading, then the stored settings are set,
  // then EndLoading, which clears the flag and calls LoadingFinished.
  void BeginLoading() { loading_ = true; }
  void EndLoading() {
    loading_ = false;
    LoadingFinished();
  }
  bool IsLoading() const { return loading_; }

  // No form designer exists on this platform; kept so the components' checks
  // read as they are meant ("nothing while being designed").
  bool IsDesigning() const { return false; }

 protected:
  virtual void LoadingFinished() {}

 private:
  bool loading_ = false;
};

// Base of the non-visual serial components (port, emulator, keyboard emulator).
class TApdBaseComponent : public TComponent {
 public:
  // Read-only: always "v2.58"; writes are ignored.
  static constexpr const char* VodeVersion() { return "v2.58"; }
  void SetVodeVersion(const char*) {}
};

}  // namespace vk

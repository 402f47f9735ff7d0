// The abstract colour transformation: 8-bit, 16-bit and floating-point
// operations over one pixel.  Problems are written to the image libraries'
// message stream (diagnostics.h); an operation that fails answers false and
// a construction that fails leaves IsOk() false.  Nothing ends the process.
#pragma once

#include <cstdint>

namespace imaging {

class ColorTransformation {
 public:
  ColorTransformation(const ColorTransformation&) = delete;
  ColorTransformation& operator=(const ColorTransformation&) = delete;
  virtual ~ColorTransformation();

  virtual bool IsOk() const;
  virtual bool TransformFloat(const double* in, double* out);
  virtual bool Transform16WithOT(const uint16_t* in, uint16_t* out, const void* ot);
  virtual bool Transform16(const uint16_t* in, uint16_t* out);
  virtual bool Transform8WithOT(const uint8_t* in, uint8_t* out, const void* ot);
  virtual bool Transform8(const uint8_t* in, uint8_t* out);
  // One line without a line end; the base writes
  // "<name> <inputs> to <outputs> transformation".
  virtual void Describe() const;

  const char* name() const { return name_; }
  // The shape of the transformation; 0 where a class has none.
  virtual int inputDimensions() const { return 0; }
  virtual int outputPlanes() const { return 0; }

 protected:
  // `name` may be null (a class without a name).
  explicit ColorTransformation(const char* name);

  // Writes "ColorTransformation::<name> - <message><texts...>" and a line end.
  void Fail(const char* message, const char* t1 = nullptr, const char* t2 = nullptr,
            const char* t3 = nullptr, const char* t4 = nullptr, const char* t5 = nullptr) const;

  bool ok_ = false;

 private:
  char* name_ = nullptr;
};

// True when both texts are present and identical.
bool StringsEqual(const char* a, const char* b);

}  // namespace imaging

#pragma once
// The operator program's three-component vector: rig parts, cameras and
// targets placed in 3D. Three floats and nothing else, copied by value.
// The setters and compound operators return the vector so calls chain.
// Division follows float arithmetic: dividing by 0 gives infinities or NaN.

namespace tavix::shell {

class Vector3 {
 public:
  Vector3() = default;
  Vector3(float x, float y, float z) : x_(x), y_(y), z_(z) {}

  Vector3& Set(float x, float y, float z) {
    x_ = x;
    y_ = y;
    z_ = z;
    return *this;
  }
  Vector3& SetX(float v) {
    x_ = v;
    return *this;
  }
  Vector3& SetY(float v) {
    y_ = v;
    return *this;
  }
  Vector3& SetZ(float v) {
    z_ = v;
    return *this;
  }
  float GetX() const { return x_; }
  float GetY() const { return y_; }
  float GetZ() const { return z_; }

  Vector3& operator+=(const Vector3& o) {
    x_ += o.x_;
    y_ += o.y_;
    z_ += o.z_;
    return *this;
  }
  Vector3& operator-=(const Vector3& o) {
    x_ -= o.x_;
    y_ -= o.y_;
    z_ -= o.z_;
    return *this;
  }
  Vector3& operator*=(float s) {
    x_ *= s;
    y_ *= s;
    z_ *= s;
    return *this;
  }
  Vector3& operator/=(float s) {
    x_ /= s;
    y_ /= s;
    z_ /= s;
    return *this;
  }
  bool operator==(const Vector3&) const = default;

 private:
  float x_ = 0, y_ = 0, z_ = 0;
};

static_assert(sizeof(Vector3) == 12, "three floats and nothing else");

}  // namespace tavix::shell

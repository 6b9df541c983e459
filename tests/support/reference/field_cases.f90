! Independent reference for the fixed-column number fields: the GNU Fortran
! runtime writes every value under every edit descriptor, and the output
! becomes the expected strings of the C++ field tests (make_field_cases.sh).
program field_cases
  use, intrinsic :: ieee_arithmetic
  implicit none
  integer, parameter :: nv = 52, nr = 22, ni = 14
  real(8) :: v(nv)
  character(len=12) :: rfmt(nr)
  integer :: idesc(3, nr)
  character(len=4) :: kind(nr)
  integer(8) :: iv(ni)
  integer :: iw(4) = (/ 3, 4, 5, 10 /)
  integer :: i, j
  character(len=64) :: out

  v = (/ 0d0, -0d0, 0.125d0, 0.375d0, 1d0, -1d0, 0.5d0, -0.5d0, 1500d0, 9.99995d0, &
         9.99994999d0, 1d-120, 1d120, -1d-120, 1.7976931348623157d308, 4.9406564584124654d-324, &
         123456.789d0, 0.0005d0, 0.00049999d0, 0.00050001d0, -0.0005d0, 2.5d0, 3.5d0, &
         1234.5d0, 99.9995d0, 999.9995d0, 0.999995d0, 0.9999995d0, 1d100, 9.9999999d99, &
         1d-100, 9.995d-100, 0.00001234567d0, 1d0/3d0, 2d0/3d0, 100d0, 1d10, -5d9, &
         12345678901d0, -0.001d0, 0.05d0, 0.15d0, 0.25d0, 1.005d0, -999.9996d0, 9999999.5d0, &
         0d0, 0d0, 0d0, 5d-5, 1d-5, 2.2250738585072014d-308 /)
  v(47) = ieee_value(v(47), ieee_quiet_nan)
  v(48) = ieee_value(v(48), ieee_positive_inf)
  v(49) = ieee_value(v(49), ieee_negative_inf)

  rfmt = (/ '(F10.3)     ', '(F11.4)     ', '(F5.2)      ', '(F3.2)      ', '(F4.2)      ', &
            '(F5.0)      ', '(F8.1)      ', '(E10.2)     ', '(E12.4)     ', '(E11.4)     ', &
            '(E8.2)      ', '(E7.2)      ', '(E9.2)      ', '(1PE12.4)   ', '(1PE13.5)   ', &
            '(1PE12.6)   ', '(D21.13)    ', '(1PE9.2)    ', '(E4.1)      ', '(F2.0)      ', &
            '(1PE8.1)    ', '(D10.3)     ' /)
  kind = (/ 'F   ', 'F   ', 'F   ', 'F   ', 'F   ', 'F   ', 'F   ', 'E   ', 'E   ', 'E   ', &
            'E   ', 'E   ', 'E   ', 'PE  ', 'PE  ', 'PE  ', 'D   ', 'PE  ', 'E   ', 'F   ', &
            'PE  ', 'D   ' /)
  idesc = reshape((/ 10,3,0, 11,4,0, 5,2,0, 3,2,0, 4,2,0, 5,0,0, 8,1,0, 10,2,0, 12,4,0, &
                     11,4,0, 8,2,0, 7,2,0, 9,2,0, 12,4,0, 13,5,0, 12,6,0, 21,13,0, 9,2,0, &
                     4,1,0, 2,0,0, 8,1,0, 10,3,0 /), (/ 3, nr /))

  do j = 1, nr
    do i = 1, nv
      out = ''
      write (out, rfmt(j)) v(i)
      write (*, '(A,1X,I0,1X,I0,1X,Z16.16,1X,A,A,A)') trim(kind(j)), idesc(1, j), idesc(2, j), &
        transfer(v(i), 0_8), '|', out(1:idesc(1, j)), '|'
    end do
  end do

  iv = (/ 0_8, -1_8, 99999_8, 100000_8, -9999_8, -10000_8, 2147483647_8, -2147483648_8, &
          5_8, -5_8, 123_8, 999_8, -99_8, 1000_8 /)
  do j = 1, 4
    do i = 1, ni
      out = ''
      select case (iw(j))
      case (3)
        write (out, '(I3)') iv(i)
      case (4)
        write (out, '(I4)') iv(i)
      case (5)
        write (out, '(I5)') iv(i)
      case (10)
        write (out, '(I10)') iv(i)
      end select
      write (*, '(A,1X,I0,1X,I0,1X,I0,1X,A,A,A)') 'I', iw(j), 0, iv(i), '|', out(1:iw(j)), '|'
    end do
  end do
end program field_cases

with orders as (
    select * from {{ ref('stg_orders') }}
),

payments as (
    select * from {{ ref('int_order_payments') }}
)

select
    orders.customer_id,
    min(orders.order_date) as first_order_date,
    max(orders.order_date) as last_order_date,
    count(orders.order_id) as order_count,
    sum(payments.total_paid) as lifetime_value
from orders
left join payments on orders.order_id = payments.order_id
group by orders.customer_id
